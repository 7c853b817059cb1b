// scanweave_ast: build the project's information graph from syntax trees
// (or compare it with the regex builder's) and write it with its symbol
// index.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvel/common/parallel.h"
#include "quorvel/common/process.h"
#include "quorvel/scanweave_ast/cli.h"
#include "quorvel/scanweave_ast/extract/extract.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  // The settings are read from the environment once, here. The grammar set
  // is fixed first: its warning precedes all other output, the help text
  // included.
  scanweave_ast::Settings settings;
  const char* without = std::getenv(scanweave_ast::kWithoutEnv);
  settings.grammars = scanweave_ast::load_grammars(without ? without : "");
  settings.workers = parallel::worker_count(std::getenv(parallel::kWorkersEnv));
  const std::string warning = scanweave_ast::startup_warning(settings.grammars);
  if (!warning.empty()) {
    std::printf("%s\n", warning.c_str());
    std::fflush(stdout);
  }
  return process::run_main(argc, argv, "scanweave_ast", [&settings](const auto& args) {
    return scanweave_ast::run_cli("scanweave_ast", args, settings);
  });
}
