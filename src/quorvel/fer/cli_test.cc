// fer's subcommands over a stored graph that another run rewrites in place
// while they read it: one graph's answer or the error, never a mix.
#include "quorvel/fer/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/common/process.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/fer/testing_internal.h"
#include "support/testing.h"

namespace quorvel::fer {
namespace {

using test_support::RewriteWhileRead;

class CliOnAChangingGraph : public ::testing::Test {
 protected:
  CliOnAChangingGraph() : ctx_(locations::for_base_dir(tmp_ / "install", {}), std::nullopt, 1) {}

  const std::pair<std::string, std::string> versions_ = test_support::two_versions();
  std::filesystem::path graph() const { return tmp_ / "install" / "data" / "info_graph.json"; }

  struct Outcome {
    int status;
    std::string out, err;
  };
  // The program's run as main has it: an error report and status 1 for
  // whatever the handler throws.
  Outcome fer(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = process::run_main("fer", [&] { return run(args, ctx_); });
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
  }
  std::string answer_of(const std::string& stored, const std::vector<std::string>& args) {
    quorvel::testing::write_file(graph(), stored);
    return fer(args).out;
  }

  quorvel::testing::TempDir tmp_;
  Context ctx_;
};

TEST_F(CliOnAChangingGraph, AGraphRewrittenOnceIsReadAgainAndOneRewrittenOnEveryReadFails) {
  const std::vector<std::vector<std::string>> commands = {
      {"retrieve", "--query", "invoice", "--json"},
      {"prime", "--query", "invoice"},
  };
  for (const std::vector<std::string>& args : commands) {
    const std::string first = answer_of(versions_.first, args);
    const std::string second = answer_of(versions_.second, args);
    ASSERT_NE(first, second);
    // Rewritten during the parse, or between ranking and reading the rows
    // back: the second read is clean and answers whole from the new graph.
    for (bool after_parse : {true, false}) {
      const std::string where = args[0] + (after_parse ? " while parsed" : " before the rows are read back");
      quorvel::testing::write_file(graph(), versions_.first);
      {
        const RewriteWhileRead rewrite(graph(), versions_, after_parse, 1);
        const Outcome once = fer(args);
        EXPECT_EQ(rewrite.rewrites(), 1) << where;
        EXPECT_EQ(once.status, 0) << where;
        EXPECT_EQ(once.out, second) << where;
        EXPECT_EQ(once.err, "") << where;
      }
      quorvel::testing::write_file(graph(), versions_.first);
      const RewriteWhileRead rewrite(graph(), versions_, after_parse, 1000);
      const Outcome always = fer(args);
      EXPECT_GE(rewrite.rewrites(), 2) << where;  // a rewrite in each of the two reads
      EXPECT_EQ(always.status, 1) << where;
      EXPECT_EQ(always.out, "") << where;
      EXPECT_EQ(always.err, "fer: error: cannot load graph " + graph().string() + ": changed while read\n")
          << where;
    }
  }
}

}  // namespace
}  // namespace quorvel::fer
