// The program entry shape: arguments after the program name, and every
// escaping exception turned into a named error report and status 1.
#include "quorvel/common/process.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace quorvel::process {
namespace {

// Checks that argv[0] is dropped, that the body's status passes through, that argc 0 yields no
// arguments, and that a failure message uses the given name rather than argv[0].
TEST(RunMain, PassesTheArgumentsAfterTheProgramNameAndReportsFailuresByName) {
  // argv[0] differs from "tool", so the captured message proves the name comes from the parameter.
  char prog[] = "/some/renamed-copy", a[] = "x", b[] = "--y";
  // Null-terminated, like the argv a real main receives.
  char* argv[] = {prog, a, b, nullptr};
  std::vector<std::string> seen;
  EXPECT_EQ(run_main(3, argv, "tool", [&](const std::vector<std::string>& args) {
              seen = args;
              return 7;
            }),
            7);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "--y"}));

  char* none[] = {nullptr};
  // argc 0 yields an empty vector, so the lambda returns 0.
  EXPECT_EQ(run_main(0, none, "tool", [](const auto& args) { return int(args.size()); }), 0);

  ::testing::internal::CaptureStderr();
  // argc 1 means no arguments. The throw becomes status 1 and exactly one stderr line.
  EXPECT_EQ(run_main(1, argv, "tool",
                     [](const auto&) -> int { throw std::runtime_error("disk on fire"); }),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tool: error: disk on fire\n");
}

TEST(RunMainFailOpen, AnyEscapingExceptionAllowsSilently) {
  char prog[] = "hook", a[] = "x";
  char* argv[] = {prog, a, nullptr};
  // Two entries minus the program name leave one argument, plus 1 gives 2.
  EXPECT_EQ(run_main_fail_open(2, argv, [](const auto& args) { return int(args.size()) + 1; }), 2);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_main_fail_open(2, argv, [](const auto&) -> int { throw std::runtime_error("x"); }), 0);
  EXPECT_EQ(run_main_fail_open(2, argv, [](const auto&) -> int { throw std::bad_alloc(); }), 0);
  // An int is not a std::exception, so this case exercises the catch-all.
  EXPECT_EQ(run_main_fail_open(2, argv, [](const auto&) -> int { throw 42; }), 0);
  // An empty capture shows that none of the three failures wrote anything.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quorvel::process
