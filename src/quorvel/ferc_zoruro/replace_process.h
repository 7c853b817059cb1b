// Replacing the running process with another program, found by name on the
// PATH of the environment it is given. No shell is involved at any point:
// the argument vector reaches the program exactly as built.
#pragma once

#include <string>
#include <vector>

namespace quorvel::ferc_zoruro {

// The directories searched for a name without "/": the PATH entry of `env`
// ("NAME=value" entries) split at ":", an empty entry meaning the working
// directory; when `env` has no PATH, the system's default search path.
std::vector<std::string> exec_search_path(const std::vector<std::string>& env);

// Flushes every standard stream, then replaces the process with `cmd[0]`
// (searched as above, or taken as a path when it holds a "/"), passing
// `cmd` as its argument vector and exactly `env` as its environment. Only
// returns on failure, with the errno that explains it: the first error
// other than "not found" met along the search, else the last one (an
// argument over the system's size limit gives E2BIG). A file that is not a
// valid executable is never handed to a shell instead.
int replace_process(const std::vector<std::string>& cmd, const std::vector<std::string>& env);

}  // namespace quorvel::ferc_zoruro
