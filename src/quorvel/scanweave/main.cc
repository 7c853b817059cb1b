// scanweave: scan a project and write its information graph (JSON or the
// SQLite store) and its symbol index.
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/common/process.h"
#include "quorvel/scanweave/cli.h"

int main(int argc, char** argv) {
  std::string prog = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "scanweave";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quorvel::process::run_main(prog.c_str(),
                                    [&] { return quorvel::scanweave::run_cli(prog, args); });
}
