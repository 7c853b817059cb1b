// The audit command line: options, root resolution, the run, the two
// output files, the report on standard output and the hand-over to the
// outside ferc launcher with --fix.
#pragma once

#include <string>
#include <vector>

namespace quorvel::audit {

// Runs the program with `args` (argv without the program name); `home` is
// the HOME value main read at start-up (null when unset), what a leading
// "~" of the root stands for. Returns the exit status: 0 done, 1 no graph,
// 2 option error. Other failures throw (the entry point reports them with
// status 1). With --fix a successful hand-over does not return.
int run(const std::vector<std::string>& args, const char* home);

}  // namespace quorvel::audit
