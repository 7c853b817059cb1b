// The `packwright` command line: QUERY [PROJECT_ROOT], no options.
#pragma once

#include <string>
#include <vector>

namespace quorvel::packwright {

// Runs the program on `args` (without the program name): prints the pack
// for the query and the resolved root (default ".") and returns 0, or the
// usage line on standard error and 1 when there is no query. Arguments
// after the second are ignored; failures throw.
int run(const std::vector<std::string>& args);

}  // namespace quorvel::packwright
