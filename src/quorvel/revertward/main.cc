// revertward: the Zoruro Code PreToolUse hook that warns about or blocks
// destructive edits of files the session paid much attention to. Exit
// status 0 allows, 1 warns, 2 blocks; the message goes to standard output.
// It fails open: any failure allows the call silently.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "quorvel/revertward/hook.h"

namespace {

std::string read_stdin() {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("read");
    if (n == 0) return out;
    out.append(buf, std::size_t(n));
  }
}

// The message in one piece; a reader that went away does not change the verdict.
void write_all(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(1, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

}  // namespace

int main() {
  try {
    // A closed pipe must not end the hook by a signal.
    ::signal(SIGPIPE, SIG_IGN);
    if (quorvel::revertward::switched_off(std::getenv("FER_REVERTWARD"))) return 0;
    const std::string payload = read_stdin();
    quorvel::revertward::HookContext ctx;
    ctx.fer_data_dir = std::getenv("FER_DATA_DIR");
    ctx.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    const quorvel::revertward::Verdict v = quorvel::revertward::run_hook(payload, ctx);
    if (v.status != quorvel::revertward::ALLOW) write_all(v.message);
    return v.status;
  } catch (...) {
    return 0;
  }
}
