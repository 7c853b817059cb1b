// The fer command line: the option tree, the five subcommand handlers and
// the program entry, which main.cc only calls with the process's record.
#pragma once

#include <string>
#include <vector>

#include "quorvel/common/options.h"
#include "quorvel/fer/context.h"

namespace quorvel::fer {

// The whole option tree; the scan defaults are the given locations.
options::Command build_parser(const locations::Locations& loc);

int cmd_scan(const options::Parsed& args, const Context& ctx);
int cmd_retrieve(const options::Parsed& args, const Context& ctx);
int cmd_prime(const options::Parsed& args, const Context& ctx);
int cmd_action_log(const options::Parsed& args, const Context& ctx);
int cmd_stats(const options::Parsed& args, const Context& ctx);

// Takes the locations (a failure to fix them at start-up ends the run here,
// before any option is looked at, even when help was asked), parses the
// arguments and runs the chosen handler; returns the exit status.
// Unexpected failures propagate to the caller.
int run(const std::vector<std::string>& args, const Context& ctx);

}  // namespace quorvel::fer
