// The fer command line: the option tree, the five subcommand handlers and
// the program entry, which main.cc only calls.
#pragma once

#include <string>
#include <vector>

#include "quorvel/common/options.h"

namespace quorvel::fer {

// The whole option tree; the scan defaults are the current locations.
options::Command build_parser();

int cmd_scan(const options::Parsed& args);
int cmd_retrieve(const options::Parsed& args);
int cmd_prime(const options::Parsed& args);
int cmd_action_log(const options::Parsed& args);
int cmd_stats(const options::Parsed& args);

// Fixes the locations, parses the arguments and runs the chosen handler;
// returns the exit status. Unexpected failures propagate to the caller.
int run(const std::vector<std::string>& args);

}  // namespace quorvel::fer
