// scanweave_ast: build the project's information graph from syntax trees
// (or compare it with the regex builder's) and write it with its symbol
// index.
#include <cstdio>
#include <string>

#include "quorvel/common/process.h"
#include "quorvel/scanweave_ast/cli.h"
#include "quorvel/scanweave_ast/extract/extract.h"

int main(int argc, char** argv) {
  // The grammar set is fixed first: its warning precedes all other output,
  // the help text included.
  const std::string warning = quorvel::scanweave_ast::startup_warning(quorvel::scanweave_ast::grammars());
  if (!warning.empty()) {
    std::printf("%s\n", warning.c_str());
    std::fflush(stdout);
  }
  return quorvel::process::run_main(argc, argv, "scanweave_ast", [](const auto& args) {
    return quorvel::scanweave_ast::run_cli("scanweave_ast", args);
  });
}
