// End to end: the real `revertward` hook with payloads on standard input
// and session logs in temporary project trees: pipes left open, a closed
// output and mutated payloads. The golden cases under tests/cases/revertward/
// (a payload, a project whose log holds {{NOW-N}} times, the verdict and
// message) run through the golden runner; runs that differ only in their
// data are rows of src/quorvel/revertward/hook_cases_test.cc. Standard
// error must stay empty in every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace revertward_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::e2e::Result;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;

Result run_hook(const fs::path& cwd, const std::string& payload,
                std::map<std::string, std::optional<std::string>> env = {}) {
  quorvel::e2e::RunOptions opts;
  opts.cwd = cwd;
  opts.stdin_data = payload;
  env.try_emplace("FER_REVERTWARD", std::nullopt);
  env.try_emplace("FER_DATA_DIR", std::nullopt);
  opts.env = std::move(env);
  return quorvel::e2e::run_program(quorvel::e2e::program("revertward"), {}, opts);
}

// A project whose log would block `rm -rf ./src/app.ts`.
class RevertwardProject : public ::testing::Test {
 protected:
  void SetUp() override {
    spit(root() / "src/app.ts", "");
    write_log(R"({"actions": [{"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/app.ts"}},
                              {"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/app.ts"}}]})");
  }
  fs::path root() const { return tmp_ / "p"; }
  fs::path log_path() const { return root() / ".ferrule/chat_action_graph.json"; }
  void write_log(std::string_view text) {
    fs::remove_all(log_path());
    spit(log_path(), text);
  }
  static constexpr const char* kBlocked = R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})";
  TempDir tmp_;
};

TEST_F(RevertwardProject, UnusablePayloadsPassSilently) {
  ASSERT_EQ(run_hook(root(), kBlocked).status, 2);  // the fixture does block
  // The full table of unusable payloads and logs runs in process; these
  // check that the program's own reading of standard input agrees.
  for (const std::string& payload : {std::string(), std::string("\xEF\xBB\xBF") + kBlocked,
                                    std::string(kBlocked).substr(0, 40)}) {
    const Result r = run_hook(root(), payload);
    EXPECT_EQ(r.status, 0) << payload;
    EXPECT_EQ(r.out + r.err, "") << payload;
  }
}

// Standard input is read as a stream: a call larger than the reader's
// window is weighed as a small one, on the texts it holds.
TEST_F(RevertwardProject, CallsLargerThanTheReadersWindowAreWeighed) {
  const std::string content(std::size_t{1} << 20, 'x');
  const std::string write =
      R"({"tool_name": "Write", "tool_input": {"content": ")" + content + R"(", "file_path": "src/app.ts"}})";
  const Result w = run_hook(root(), write);
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.out.find("Operation: Write\n"), std::string::npos) << w.out;
  const std::string bash = R"({"tool_name": "Bash", "tool_input": {"command": "echo )" + content +
                           R"(; rm -rf ./src/app.ts", "description": ")" + content + R"("}})";
  EXPECT_EQ(run_hook(root(), bash).status, 2);
  EXPECT_EQ(run_hook(root(), write.substr(0, write.size() - 1)).status, 0);  // cut short
}

// Starts the hook with standard input a pipe that is never closed and
// standard output a pipe; returns the child's pid and the output pipe.
pid_t start_with_open_stdin(const fs::path& cwd, const char* fer_revertward, int& out_read, int& in_write) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    quorvel::testing::own_process_group(0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setenv("FER_REVERTWARD", fer_revertward, 1);
    ::unsetenv("FER_DATA_DIR");
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    const std::string exe = quorvel::e2e::program("revertward").string();
    ::execl(exe.c_str(), "revertward", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  quorvel::testing::own_process_group(pid);
  ::close(in[0]);
  ::close(out[1]);
  out_read = out[0];
  in_write = in[1];
  return pid;
}

// The exit status of a hook started with `fer_revertward`; one still
// running after `seconds` is killed and fails the test (-1).
int wait_for(pid_t pid, const char* fer_revertward, int seconds) {
  return quorvel::testing::wait_child(
      pid, std::string("FER_REVERTWARD=") + fer_revertward + " " +
               quorvel::e2e::program("revertward").string() + " (standard input left open)",
      std::chrono::seconds(seconds));
}

TEST_F(RevertwardProject, SwitchedOffDoesNotReadStandardInput) {
  int out = -1, in = -1;
  const pid_t pid = start_with_open_stdin(root(), "0", out, in);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for(pid, "0", 5), 0);
  char c;
  EXPECT_EQ(::read(out, &c, 1), 0);  // nothing written
  ::close(out);
  ::close(in);
}

// An endless standard input is read only up to the payload limit, then
// let through: the hook neither runs out of memory nor keeps reading.
TEST_F(RevertwardProject, EndlessInputPassesSilentlyAfterTheLimit) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(root().c_str()) != 0) ::_exit(127);
    ::unsetenv("FER_REVERTWARD");
    ::unsetenv("FER_DATA_DIR");
    const int zero = ::open("/dev/zero", O_RDONLY);
    ::dup2(zero, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    const std::string exe = quorvel::e2e::program("revertward").string();
    ::execl(exe.c_str(), "revertward", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::close(out[1]);
  EXPECT_EQ(quorvel::testing::wait_child(pid, quorvel::e2e::program("revertward").string() + " < /dev/zero",
                                         std::chrono::seconds(20)),
            0);
  char c;
  EXPECT_EQ(::read(out[0], &c, 1), 0);  // nothing written, on either stream
  ::close(out[0]);
}

TEST_F(RevertwardProject, ClosedOutputPipeKeepsTheVerdictWithoutASignal) {
  int out = -1, in = -1;
  const pid_t pid = start_with_open_stdin(root(), "1", out, in);
  ASSERT_GT(pid, 0);
  ::close(out);  // nobody will read the message
  const std::string payload = kBlocked;
  ASSERT_EQ(::write(in, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  ::close(in);
  EXPECT_EQ(wait_for(pid, "1", 5), 2);
}

// As many distinct file targets as a table of the guard holds slots
// before it grows (16, 32, 64), with the log naming another file beside
// the one at risk: the hook still answers. A table let fill would make the
// look-up of the other file endless, so each run has a deadline of its own.
TEST_F(RevertwardProject, TargetsAsManyAsATablesSlotsStillGetAnAnswer) {
  write_log(R"({"actions": [{"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/app.ts"}},
                            {"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/app.ts"}},
                            {"kind": "read", "ts": 99999999999, "payload": {"file": "src/other.ts"}}]})");
  for (const int n : {16, 32, 64}) {
    std::string command = "rm -rf ./src/app.ts";
    for (int i = 1; i < n; ++i) command += "; rm -rf ./src/t" + std::to_string(i) + ".ts";
    quorvel::e2e::RunOptions opts;
    opts.cwd = root();
    opts.stdin_data = R"({"tool_name": "Bash", "tool_input": {"command": ")" + command + R"("}})";
    opts.env = {{"FER_REVERTWARD", std::nullopt}, {"FER_DATA_DIR", std::nullopt}};
    opts.deadline = std::chrono::seconds(10);
    const Result r = quorvel::e2e::run_program(quorvel::e2e::program("revertward"), {}, opts);
    ASSERT_EQ(r.status, 2) << n << " targets";  // one hung run is enough
  }
}

// Mutated payloads through the real program: it always ends with 0, 1 or
// 2 by itself (never by a signal) and never writes to standard error.
// Each run is a process start, so the thousands of cases run in process.
TEST_F(RevertwardProject, MutatedPayloadsEndWithAVerdictAndNoErrorOutput) {
  const std::string seeds[] = {
      kBlocked,
      R"({"tool_name": "Write", "tool_input": {"file_path": "src/app.ts", "path": "~/x"}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "echo 1 > src/app.ts; rm -rf ./src ./x"}})",
  };
  const char* splices[] = {"\xff", "{", "}", "[", "\"", ",", "null", "\\u0000", "\\ud800", "~", "/", "\n", "1e999"};
  std::mt19937 rng(1214);
  for (int i = 0; i < 12; ++i) {  // thousands more run in process
    std::string p = seeds[rng() % std::size(seeds)];
    for (int k = rng() % 4; k > 0; --k) {
      const std::size_t pos = rng() % (p.size() + 1);
      if (rng() % 2) p.insert(pos, splices[rng() % std::size(splices)]);
      else p.erase(pos, rng() % 6);
    }
    const Result r = run_hook(root(), p);
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << " for " << p;
    EXPECT_EQ(r.err, "") << p;
    EXPECT_EQ(r.out.empty(), r.status == 0) << p;
  }
}

}  // namespace
}  // namespace revertward_e2e
