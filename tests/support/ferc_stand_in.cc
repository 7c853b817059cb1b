// Stand-in for the outside ferc launcher in end-to-end tests: appends its
// argument vector (one argument per line, then a blank line) to the file
// named by FAKE_FERC_LOG and exits with the status in FAKE_FERC_STATUS.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* log = std::getenv("FAKE_FERC_LOG");
  if (log != nullptr) {
    if (std::FILE* f = std::fopen(log, "a")) {
      for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fputs("\n", f);
      std::fclose(f);
    }
  }
  const char* status = std::getenv("FAKE_FERC_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
