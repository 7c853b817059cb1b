// The `packwright` command line: QUERY [PROJECT_ROOT], no options.
#pragma once

#include <string>
#include <vector>

#include "quorvel/fer/context.h"

namespace quorvel::packwright {

// Runs the program on `args` (without the program name) with fer's record
// `ctx`: prints the pack for the query and the resolved root (default ".")
// and returns 0, or the usage line on standard error and 1 when there is no
// query. Arguments after the second are ignored; failures throw.
int run(const std::vector<std::string>& args, const fer::Context& ctx);

}  // namespace quorvel::packwright
