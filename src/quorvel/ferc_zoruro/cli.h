// The launcher's command line: one table of options that feeds both the
// parser and --help, turned into a plain options record before any work.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/common/options.h"

namespace quorvel::ferc_zoruro {

// The name shown in usage, help and errors, whatever argv[0] says.
inline constexpr const char* kProgramName = "ferc-zoruro";

struct LaunchOptions {
  std::vector<std::string> query;  // the question words, as given
  std::string project_root = ".";
  std::int64_t budget = 5000;  // no range check: 0 and negatives pass on
  std::int64_t max_files = 8;
  std::string model = "zoruro-standard-4-6";
  bool json = false;
  bool dry_run = false;
  bool no_permissions = false;
  bool no_session = false;
  bool verbose = false;
};

options::Command launcher_command();

// Either the options to run with, or the exit status after help (0, on
// standard output) or an option error (2, usage and error on standard
// error) has been printed. No question words is not an option error.
struct ParseOutcome {
  std::optional<LaunchOptions> options;
  int exit_status = 0;
};

ParseOutcome parse_args(const std::vector<std::string>& args);
// The same, writing help to `out` and errors to `err`.
ParseOutcome parse_args(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorvel::ferc_zoruro
