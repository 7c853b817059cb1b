// The scanweave_ast command line as a library function, so the program's
// main stays thin and tests can run it in-process.
#pragma once

#include <string>
#include <vector>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {

// What a run takes from the process's environment rather than from its
// arguments. main reads it once, at start-up, and passes it in, so a test
// passes its own values.
struct Settings {
  Grammars grammars;     // load_grammars() of the kWithoutEnv value
  unsigned workers = 1;  // threads to scan and write on (QUORVEL_WORKERS)
};

// Runs one invocation with `args` (without the program name); `prog` is the
// name shown in usage and messages. A scan run writes the graph and the
// symbol index and prints three report lines; with --compare the
// comparison runs instead. Returns the exit status: 0 after a complete run
// (and for help), 1 when the root is not a directory (nothing written),
// 2 for option errors. Without --out, a .ferrule in the working directory
// that leads outside it throws locations::OutsideProject before anything is
// read or written. Other failures propagate as exceptions.
int run_cli(const std::string& prog, const std::vector<std::string>& args, const Settings& settings);

}  // namespace quorvel::scanweave_ast
