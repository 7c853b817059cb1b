// Shared support for end-to-end tests: temporary directories, file helpers,
// and running a real program with its own arguments, working directory,
// environment and standard input, capturing both output streams, within a
// deadline.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.h"
#include "support/testing.h"

namespace quorvel::e2e {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

using quorvel::testing::TempDir;
inline std::string slurp(const fs::path& p) { return quorvel::testing::read_file(p); }
inline void spit(const fs::path& p, std::string_view data) { quorvel::testing::write_file(p, data); }

// The built program `name` from the build's bin directory.
inline fs::path program(const std::string& name) { return fs::path(QUORVEL_BIN_DIR) / name; }

// Replaces whatever is at `p` by a FIFO or by a link to a device, as a
// cloned tree can carry them: /dev/null, since a reader that wrongly reads
// a device to its end must still end (/dev/zero would never). False when
// the FIFO cannot be made.
inline bool plant_special_file(const fs::path& p, bool fifo) {
  fs::remove(p);
  if (fifo) return ::mkfifo(p.c_str(), 0600) == 0;
  fs::create_symlink("/dev/null", p);
  return true;
}

// Copies the programs into `dir` so that a run gets its own data directory
// beside them (the programs keep their data next to their executable).
inline void install_programs(const fs::path& dir, const std::vector<std::string>& names) {
  fs::create_directories(dir);
  for (const auto& n : names) {
    fs::copy_file(program(n), dir / n, fs::copy_options::overwrite_existing);
  }
}

struct RunOptions {
  fs::path cwd;                                        // empty: inherit
  std::map<std::string, std::optional<std::string>> env;  // nullopt unsets
  std::optional<std::string> stdin_data;               // absent: /dev/null
  // A run still going after this is killed and fails the test (status -1).
  std::chrono::milliseconds deadline = quorvel::testing::kChildDeadline;
};

// Runs `exe` with `args`; argv[0] is the executable's file name. The run
// gets a process group of its own, so a hung program is killed past the
// deadline with whatever it started.
inline Result run_program(const fs::path& exe, const std::vector<std::string>& args,
                          const RunOptions& opts = {}) {
  TempDir capture;
  const fs::path out = capture / "stdout", err = capture / "stderr", in = capture / "stdin";
  spit(in, opts.stdin_data.value_or(""));
  pid_t pid = ::fork();
  if (pid == 0) {
    quorvel::testing::own_process_group(0);
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(127);
    for (const auto& [k, v] : opts.env) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    int i = ::open(opts.stdin_data ? in.c_str() : "/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    const std::string argv0 = exe.filename().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  quorvel::testing::own_process_group(pid);
  Result r;
  r.status = quorvel::testing::wait_child(
      pid, quorvel::testing::command_line(exe.string(), args), opts.deadline);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace quorvel::e2e
