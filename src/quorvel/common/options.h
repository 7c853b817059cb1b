// One command-line parser for every program, with one set of conventions:
// long options with the value after a space or "=", unique prefixes of long
// options, the last value of a repeated option wins, -h/--help at every
// level (help on stdout, status 0), nested subcommands, and on any option
// error the usage plus "PROG: error: MESSAGE" on stderr with status 2.
// Options are declared once as table rows that feed both parsing and help.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::options {

enum class Type {
  Flag,    // present or not; a value given to it is an error
  String,  // takes one value
  Int,     // takes one value that must be a whole number
};

struct Option {
  std::string long_name;   // "--root"
  std::string short_name;  // "-r" or ""
  std::string dest;        // field name in Parsed ("root")
  Type type = Type::String;
  std::optional<std::string> default_value;  // absent: no value unless given
  std::string help;
  std::string metavar;  // defaults to upper-case dest
  bool required = false;
};

enum class Nargs { One, Optional, ZeroOrMore, OneOrMore };

struct Positional {
  std::string dest;
  std::string help;
  Nargs nargs = Nargs::One;
};

// One level of the command line. A level has positionals or subcommands,
// not both: at a level with subcommands the first word names the
// subcommand and every argument after it belongs to that subcommand.
struct Command {
  std::string name;         // subcommand word; the program name for the root
  std::string help;         // shown in the parent's list of subcommands
  std::string description;  // shown at the top of this level's help
  std::vector<Option> options;
  std::vector<Positional> positionals;
  std::vector<Command> subcommands;
  std::string subcommand_dest = "cmd";  // named in "required" errors
  bool subcommand_required = true;
};

struct Parsed {
  std::vector<std::string> command_path;  // e.g. {"action", "log"}
  // String/Int options with a value (given or default; Int values in
  // canonical decimal), positionals of nargs One/Optional that were given,
  // and each chosen subcommand under its parent's subcommand_dest ("cmd").
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;                    // every Flag option of the chosen path
  std::map<std::string, std::vector<std::string>> lists;  // positionals

  bool flag(const std::string& dest) const;
  bool has(const std::string& dest) const;
  const std::string& str(const std::string& dest) const;  // "" when absent
  std::optional<std::string> opt(const std::string& dest) const;
  std::int64_t integer(const std::string& dest) const;  // throws std::logic_error when absent
  const std::vector<std::string>& list(const std::string& dest) const;
};

// Result of parsing: either options to run with, or an exit status after
// help (0) or an option error (2) has already been printed.
struct Outcome {
  std::optional<Parsed> parsed;
  int exit_status = 0;
};

// `prog` is the name shown in usage, help and error messages. Help goes to
// standard output, errors to standard error. The argc/argv form skips argv[0].
Outcome parse(const Command& root, const std::string& prog, const std::vector<std::string>& args);
Outcome parse(const Command& root, const std::string& prog, int argc, char** argv);

// The same, writing help to `out` and errors to `err` (for tests).
Outcome parse(const Command& root, const std::string& prog, const std::vector<std::string>& args,
              std::ostream& out, std::ostream& err);

// The usage line(s) of one level, ending with a line break.
std::string usage_text(const Command& cmd, const std::string& prog);

// The help text of one level (what -h prints), for tests.
std::string help_text(const Command& cmd, const std::string& usage_prog);

}  // namespace quorvel::options
