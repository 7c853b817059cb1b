// The launcher's option table and its conversion into LaunchOptions.
#include "quorvel/ferc_zoruro/cli.h"

#include <iostream>

namespace quorvel::ferc_zoruro {

using options::Nargs;
using options::Option;
using options::Type;

// Builds a fresh Command on each call. The parser and --help both read this one table, so an
// option added here shows up in help at once. Its value still has to be copied into LaunchOptions
// in parse_args, under the dest name given in the table.
options::Command launcher_command() {
  options::Command c;
  c.name = kProgramName;
  c.description = "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 zoruro -p";
  // ZeroOrMore lets a run with no question words parse without error. The empty question is turned
  // away later by launch, with its own usage lines and status 1.
  c.positionals = {
      {"query", "The user's question (all positional args joined with spaces)", Nargs::ZeroOrMore},
  };
  // In the order --help lists them; the long name first.
  c.options = {
      Option{"--project-root", "-r", "project_root", Type::String, ".", "Project root directory (default: current dir)"},
      Option{"--budget", "-b", "budget", Type::Int, "5000", "Token budget for the context pack (default: 5000)"},
      Option{"--max-files", "", "max_files", Type::Int, "8", "Max files included in context (default: 8)"},
      Option{"--model", "-m", "model", Type::String, "zoruro-standard-4-6", "Zoruro model to use (default: zoruro-standard-4-6)"},
      Option{"--json", "", "json", Type::Flag, std::nullopt, "Add --output-format json (for benchmarks)"},
      Option{"--dry-run", "", "dry_run", Type::Flag, std::nullopt, "Print the packed context and exit (don't launch Zoruro)"},
      Option{"--no-permissions", "", "no_permissions", Type::Flag, std::nullopt, "Add --dangerously-skip-permissions (for benchmarks)"},
      Option{"--no-session", "", "no_session", Type::Flag, std::nullopt, "Add --no-session-persistence (for benchmarks)"},
      Option{"--verbose", "-v", "verbose", Type::Flag, std::nullopt, "Print pack timing and token estimate to stderr"},
  };
  return c;
}

ParseOutcome parse_args(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // options::parse has already printed the help or the usage and error by the time it returns. An
  // empty `parsed` therefore leaves nothing to do but pass on the status: 0 after help, 2 after an
  // option error.
  const options::Outcome o = options::parse(launcher_command(), kProgramName, args, out, err);
  if (!o.parsed) return ParseOutcome{std::nullopt, o.exit_status};
  const options::Parsed& p = *o.parsed;
  LaunchOptions opts;
  // The getters take the dest names from the table, not the option spellings. The table's default
  // strings reach the fields through here, so LaunchOptions' own initializers only apply to
  // records built without parsing.
  opts.query = p.list("query");
  opts.project_root = p.str("project_root");
  opts.budget = p.integer("budget");
  opts.max_files = p.integer("max_files");
  opts.model = p.str("model");
  opts.json = p.flag("json");
  opts.dry_run = p.flag("dry_run");
  opts.no_permissions = p.flag("no_permissions");
  opts.no_session = p.flag("no_session");
  opts.verbose = p.flag("verbose");
  return ParseOutcome{std::move(opts), 0};
}

// Help goes to standard output and errors to standard error. Tests use the three-argument form to
// capture both streams.
ParseOutcome parse_args(const std::vector<std::string>& args) {
  return parse_args(args, std::cout, std::cerr);
}

}  // namespace quorvel::ferc_zoruro
