// revertward: the Zoruro Code PreToolUse hook that warns about or blocks
// destructive edits of files the session paid much attention to. Exit
// status 0 allows, 1 warns, 2 blocks; the message goes to standard output.
// It fails open: any failure allows the call silently.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "quorvel/common/process.h"
#include "quorvel/revertward/hook.h"

namespace {

// The message in one piece. A reader that went away does not change the
// verdict (and, with SIGPIPE ignored, does not end the process by a signal).
void write_stdout(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return quorvel::process::run_main_fail_open(argc, argv, [](const std::vector<std::string>&) {
    ::signal(SIGPIPE, SIG_IGN);
    quorvel::revertward::HookIo io;
    io.fer_revertward = std::getenv("FER_REVERTWARD");
    io.fer_data_dir = std::getenv("FER_DATA_DIR");
    io.home = std::getenv("HOME");
    io.read_call = [] { return quorvel::revertward::read_call_fd(STDIN_FILENO); };
    io.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    io.write_stdout = write_stdout;
    return quorvel::revertward::hook_main(io);
  });
}
