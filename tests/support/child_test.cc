// The deadline on the children that tests start: a normal child gives its
// status; a hung one is killed with what it started, quickly, and fails the
// test with its command line.
#include "support/child.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

// Starts `sh -c script` in its own process group.
pid_t start_shell(const std::string& script) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    own_process_group(0);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  own_process_group(pid);
  return pid;
}

TEST(WaitChild, GivesTheStatusAsAShellShowsIt) {
  const std::pair<const char*, int> rows[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const auto& [script, status] : rows) {
    ::testing::TestPartResultArray failures;
    int got = 0;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(&failures);
      got = wait_child(start_shell(script), script);
    }
    EXPECT_EQ(got, status) << script;
    EXPECT_EQ(failures.size(), 0) << script;
  }
}

TEST(WaitChild, AHungChildIsKilledWithWhatItStartedAndFailsTheTestNamingIt) {
  // The shell starts a sleep of its own; both hold the pipe's writing end,
  // so the pipe ends only when neither is left.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_shell("sleep 5 & wait");
  ::close(p[1]);
  const std::string command = command_line("/bin/sh", {"-c", "sleep 5 & wait"});
  EXPECT_EQ(command, "/bin/sh -c 'sleep 5 & wait'");

  ::testing::TestPartResultArray failures;
  int got = 0;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(&failures);
    got = wait_child(pid, command, std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got, -1);
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(command), std::string::npos)
      << failures.GetTestPartResult(0).message();

  pollfd ended{p[0], POLLIN, 0};
  char c;
  EXPECT_TRUE(::poll(&ended, 1, 1000) == 1 && ::read(p[0], &c, 1) == 0) << "the sleep lives on";
  ::close(p[0]);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace quorvel::testing
