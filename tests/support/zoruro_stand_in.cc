// A recording stand-in for the Zoruro Code command line, for end-to-end
// tests of the launcher. A test copies it as "zoruro" into a directory of
// its own and puts that directory on PATH. Each run writes, beside its own
// executable:
//   argv  - the argument vector, argv[0] included, each element followed by NUL
//   env   - the environment entries, each followed by NUL
//   cwd   - the working directory
//   stdin - everything read from standard input
// and then says "zoruro stand-in ran" on standard output and standard
// error, and exits with the number in the file "exit_status" there (0 when
// that file is missing).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
  {
    std::ofstream out(dir / "argv", std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  }
  {
    std::ofstream out(dir / "env", std::ios::binary);
    for (char** e = environ; *e != nullptr; ++e) out << *e << '\0';
  }
  {
    std::ofstream out(dir / "cwd", std::ios::binary);
    out << fs::current_path().string();
  }
  {
    std::ofstream out(dir / "stdin", std::ios::binary);
    out << std::cin.rdbuf();
  }
  int status = 0;
  std::ifstream in(dir / "exit_status");
  if (in) in >> status;
  std::fputs("zoruro stand-in ran\n", stdout);
  std::fputs("zoruro stand-in ran\n", stderr);
  return status;
}
