// The scanweave command line as a library function, so the program's main
// stays thin and tests can run it in-process.
#pragma once

#include <string>
#include <vector>

namespace quorvel::scanweave {

// Runs one scanweave invocation with `args` (without the program name);
// `prog` is the name shown in usage and messages. Prints the report on
// stdout, errors on stderr, and returns the exit status: 0 after a complete
// run, 1 when the root is not a directory, 2 for option errors (0 for
// help). Other failures propagate as exceptions for the caller to report.
// `workers` is the number of threads the scan and the writes use (main
// reads it once, from QUORVEL_WORKERS); the files written are the same
// whatever it is.
int run_cli(const std::string& prog, const std::vector<std::string>& args, unsigned workers);

}  // namespace quorvel::scanweave
