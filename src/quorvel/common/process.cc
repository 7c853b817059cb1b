// Program entry wrapper: every escaping exception becomes an error report.
#include "quorvel/common/process.h"

#include <cstdio>
#include <exception>

namespace quorvel::process {

int run_main(const char* prog, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", prog, e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: unexpected failure\n", prog);
  }
  return 1;
}

}  // namespace quorvel::process
