// Program entry wrapper: every escaping exception becomes an error report.
#include "quorvel/common/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace quorvel::process {

// The body's status passes through unchanged. Any exception prints one line and yields 1: a
// std::exception shows its what() text, and anything else shows a fixed message.
int run_main(const char* prog, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    // Flushing first puts buffered normal output ahead of the error line when both streams go to
    // the same terminal or file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", prog, e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: unexpected failure\n", prog);
  }
  return 1;
}

int run_main(int argc, char** argv, const char* name,
             const std::function<int(const std::vector<std::string>& args)>& body) {
  // The argument vector is built inside the wrapped lambda, so a failure while copying the
  // arguments is also reported as an error.
  return run_main(name, [&] {
    // argc 0 gives the empty range [argv, argv). argc 3 copies argv[1] and argv[2], dropping the
    // program name.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return body(args);
  });
}

int run_main_fail_open(int argc, char** argv,
                       const std::function<int(const std::vector<std::string>& args)>& body) {
  try {
    // Copying the arguments sits inside the try too, so even that failing yields 0.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return body(args);
  } catch (...) {
    return 0;
  }
}

void flush_stdout() {
  // errno is cleared so a stale value is not reported. When the failure leaves it 0, the message
  // falls back to EIO's text.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw std::runtime_error(std::string("cannot write standard output: ") +
                             std::strerror(errno != 0 ? errno : EIO));
  }
}

}  // namespace quorvel::process
