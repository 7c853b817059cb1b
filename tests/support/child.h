// Waiting for a child process that a test started, with a deadline: a
// program that hangs is killed, with everything it started, and fails its
// test naming the command, instead of holding the whole run until CTest's
// own time limit.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// How long a child may run before it counts as hung: far above any normal
// run (milliseconds; a second or two under the sanitizers on a busy
// machine) and well below the tests' CTest time limit (quorvel_test_timeout
// in CMakeLists.txt), so the test itself reports the hang.
inline constexpr std::chrono::milliseconds kChildDeadline = std::chrono::seconds(60);

// `exe` and `args` as one line to show, each word single-quoted where a
// shell would need it.
inline std::string command_line(const std::string& exe, const std::vector<std::string>& args) {
  auto quoted = [](const std::string& w) {
    const bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789_-+=./:,@%") == std::string::npos;
    if (plain) return w;
    std::string q = "'";
    for (const char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string line = quoted(exe);
  for (const std::string& a : args) line += " " + quoted(a);
  return line;
}

// Makes a freshly forked child the leader of its own process group, so a
// hung child is killed together with whatever it started. Called with 0 in
// the child and with the child's pid in the parent: whichever runs first
// holds (the parent's call may fail once the child has run exec; no
// matter).
inline void own_process_group(pid_t pid) { ::setpgid(pid, pid); }

namespace child_internal {

// True when `pid` has ended (it is left to be reaped) before `deadline`.
inline bool ends_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    // Readable once the process has ended; no polling delay either way.
    pollfd p{int(fd), POLLIN, 0};
    int ready = 0;
    for (;;) {
      const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      ready = ::poll(&p, 1, int(std::max<long long>(0, left)));
      if (ready >= 0 || errno != EINTR) break;
    }
    ::close(int(fd));
    return ready > 0;
  }
  // A kernel without process descriptors: look every millisecond.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
}

}  // namespace child_internal

// Waits for the child `pid` to end and returns its status as a shell shows
// it: the exit status, or 128 + the signal that ended it. A child still
// running after `deadline` is killed with its process group (see
// own_process_group), the current test fails with a message that names
// `command`, and the result is -1.
inline int wait_child(pid_t pid, const std::string& command,
                      std::chrono::milliseconds deadline = kChildDeadline) {
  const bool ended = child_internal::ends_by(pid, std::chrono::steady_clock::now() + deadline);
  if (!ended) {
    // The group's id is the child's own pid, which no other process can
    // hold while the child is not reaped; without a group, the child alone.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    ADD_FAILURE() << "still running after " << deadline.count() << " ms, killed: " << command;
    return -1;
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace quorvel::testing
