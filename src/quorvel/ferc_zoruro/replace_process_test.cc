// Process replacement: the search path it uses, and what its failures
// report. Each attempt runs in a child process, so a replacement that
// unexpectedly succeeds cannot take the test program with it.
#include "quorvel/ferc_zoruro/replace_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/child.h"
#include "support/testing.h"

namespace quorvel::ferc_zoruro {
namespace {

namespace fs = std::filesystem;

// The exit status of a child that calls replace_process and exits with the
// errno it returns, or with the program's own status when that ran.
int attempt(const std::vector<std::string>& cmd, const std::vector<std::string>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    quorvel::testing::own_process_group(0);
    ::_exit(replace_process(cmd, env));
  }
  quorvel::testing::own_process_group(pid);
  const std::vector<std::string> args(cmd.begin() + 1, cmd.end());
  return quorvel::testing::wait_child(pid, quorvel::testing::command_line(cmd[0], args));
}

TEST(ReplaceProcess, SearchPathComesFromTheGivenEnvironment) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> rows[] = {
      {{"HOME=/h", "PATH=/a:/b/"}, {"/a", "/b/"}},
      {{"PATH=:/a::"}, {"", "/a", "", ""}},
      {{"PATH=/first", "PATH=/second"}, {"/first"}},
      {{"PATHX=/x"}, {"/bin", "/usr/bin"}},  // not set: the system default
      {{"PATH="}, {""}},
  };
  for (const auto& [env, dirs] : rows) EXPECT_EQ(exec_search_path(env), dirs);
}

TEST(ReplaceProcess, FailuresNameTheCause) {
  quorvel::testing::TempDir tmp;
  // Executable bits but no valid format: never handed to a shell.
  quorvel::testing::write_file(tmp / "bin" / "tool", "exit 7\n");
  fs::permissions(tmp / "bin" / "tool", fs::perms::owner_all);
  const std::string path = "PATH=" + (tmp / "empty").string() + ":" + (tmp / "bin").string();
  EXPECT_EQ(attempt({"tool"}, {path}), ENOEXEC);
  EXPECT_EQ(attempt({"no-such-tool-here"}, {path}), ENOENT);
  EXPECT_EQ(attempt({(tmp / "bin" / "missing").string()}, {path}), ENOENT);
  // One argument over the kernel's per-string limit.
  quorvel::testing::write_file(tmp / "bin" / "ok", "#!/bin/sh\nexit 77\n");
  fs::permissions(tmp / "bin" / "ok", fs::perms::owner_all);
  EXPECT_EQ(attempt({"ok", std::string(200 * 1024, 'x')}, {path}), E2BIG);
  EXPECT_EQ(attempt({"ok", "small"}, {path}), 77);  // and a run that works
}

}  // namespace
}  // namespace quorvel::ferc_zoruro
