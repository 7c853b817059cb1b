// Command-line parsing for every program: one level (program or subcommand)
// at a time, left to right, with argparse's rules for telling options from
// values, prefix matching, intermixed positionals and nested subcommands;
// plus the usage and help text built from the same option rows.
#include "quorvel/common/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>

namespace quorvel::options {

namespace {

constexpr std::size_t kWidth = 78;          // text width of usage and help
constexpr std::size_t kMaxHelpColumn = 24;  // where option help texts start at most

const Option& help_option() {
  static const Option help{"--help", "-h", "help", Type::Flag, std::nullopt,
                           "show this help message and exit", "", false};
  return help;
}

// Help first, then the level's own options, in declaration order.
std::vector<const Option*> all_options(const Command& cmd) {
  std::vector<const Option*> out{&help_option()};
  for (const Option& o : cmd.options) out.push_back(&o);
  return out;
}

// An option's names in the order they are shown: as declared (long name
// first), except the help option, which reads "-h, --help" as usual.
std::vector<std::string> option_strings(const Option& o) {
  if (&o == &help_option()) return {"-h", "--help"};
  std::vector<std::string> out;
  if (!o.long_name.empty()) out.push_back(o.long_name);
  if (!o.short_name.empty()) out.push_back(o.short_name);
  return out;
}

std::string metavar(const Option& o) {
  if (!o.metavar.empty()) return o.metavar;
  std::string m = o.dest;
  for (char& c : m) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return m;
}

// The name an error message gives an option: all its strings joined by "/".
std::string display_name(const Option& o) {
  std::string out;
  for (const std::string& s : option_strings(o)) out += (out.empty() ? "" : "/") + s;
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "-5", "-12", "-.5", "-1.5": values, not options.
bool looks_negative_number(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  std::string_view rest = s.substr(1);
  std::size_t dot = rest.find('.');
  auto digits = [](std::string_view d) {
    for (char c : d) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  if (dot == std::string_view::npos) return digits(rest);
  return digits(rest.substr(0, dot)) && rest.size() > dot + 1 && digits(rest.substr(dot + 1));
}

std::size_t display_width(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Greedy word wrap of `text` into lines of at most `width` characters.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '\t') ++j;
    if (j == i) break;
    std::string_view word = text.substr(i, j - i);
    std::size_t w = display_width(word);
    if (!line.empty() && line_width + 1 + w > width) {
      lines.push_back(std::move(line));
      line.clear();
      line_width = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++line_width;
    }
    line += word;
    line_width += w;
    i = j;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string choices_text(const Command& cmd) {
  std::string out = "{";
  for (std::size_t i = 0; i < cmd.subcommands.size(); ++i) {
    out += (i ? "," : "") + cmd.subcommands[i].name;
  }
  return out + "}";
}

std::string positional_usage(const Positional& p) {
  switch (p.nargs) {
    case Nargs::One: return p.dest;
    case Nargs::Optional: return "[" + p.dest + "]";
    case Nargs::ZeroOrMore: return "[" + p.dest + " ...]";
    case Nargs::OneOrMore: return p.dest + " [" + p.dest + " ...]";
  }
  return p.dest;
}

// Lines of `parts` joined by spaces, wrapped at kWidth; the first line
// continues `first` (when given), the others start with `indent`.
void usage_lines(const std::vector<std::string>& parts, const std::string& indent,
                 const std::string* first, std::vector<std::string>& lines) {
  std::string line = first ? *first : indent;
  bool empty = true;
  for (const std::string& part : parts) {
    if (!empty && display_width(line) + 1 + display_width(part) > kWidth) {
      lines.push_back(line);
      line = indent;
      empty = true;
    }
    if (!empty || first) line += ' ';
    line += part;
    empty = false;
    first = nullptr;
  }
  if (!empty || first) lines.push_back(line);
}

// One entry of a help section: the invocation and its help text, the help
// starting at `column` (or on the next line when the invocation is too wide).
void help_entry(std::string& out, std::size_t indent, const std::string& invocation,
                const std::string& help, std::size_t column) {
  std::string line(indent, ' ');
  line += invocation;
  std::vector<std::string> help_lines;
  if (!help.empty()) help_lines = wrap(help, std::max<std::size_t>(kWidth - column, 11));
  std::size_t first = 0;
  if (!help_lines.empty() && indent + display_width(invocation) + 2 <= column) {
    line.append(column - indent - display_width(invocation), ' ');
    line += help_lines[0];
    first = 1;
  }
  out += line + "\n";
  for (std::size_t i = first; i < help_lines.size(); ++i) {
    out += std::string(column, ' ') + help_lines[i] + "\n";
  }
}

std::string help_invocation(const Option& o) {
  std::string out;
  for (const std::string& s : option_strings(o)) {
    if (!out.empty()) out += ", ";
    out += s;
    if (o.type != Type::Flag) out += " " + metavar(o);
  }
  return out;
}

// Thrown inside a level: an option error (status 2) or a help request (0).
struct LevelExit {
  const Command* level;
  std::string prog;
  std::string message;  // empty for help
};

struct Match {
  const Option* option = nullptr;
  std::string used;                   // the option string that matched
  std::optional<std::string> value;   // attached with "=" or to a short option
};

// How one argument reads at a level: a positional word or value, a known
// option, or an unknown option.
enum class Kind { Word, Known, Unknown };

class LevelParser {
 public:
  LevelParser(const Command& cmd, std::string prog, Parsed& out)
      : cmd_(cmd), prog_(std::move(prog)), out_(out), options_(all_options(cmd)) {
    for (const Option* o : options_) {
      for (const std::string& s : option_strings(*o)) {
        if (looks_negative_number(s)) negative_options_ = true;
      }
    }
  }

  void run(const std::vector<std::string>& args, std::size_t start, bool words_only) {
    fill_defaults();
    std::vector<std::size_t> words;    // indexes into args
    std::vector<std::size_t> unknown;  // unknown options, then words nobody takes
    bool chose_subcommand = false;
    for (std::size_t i = start; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (!words_only && arg == "--") {
        words_only = true;
        continue;
      }
      Match m;
      Kind kind = words_only ? Kind::Word : classify(arg, m);
      if (kind == Kind::Unknown) {
        unknown.push_back(i);
        continue;
      }
      if (kind == Kind::Word) {
        if (!cmd_.subcommands.empty()) {
          enter_subcommand(args, i, words_only);
          chose_subcommand = true;
          break;
        }
        words.push_back(i);
        continue;
      }
      i = take_option(m, args, i);
    }
    std::vector<std::string> missing;
    for (const Option& o : cmd_.options) {
      if (o.required && !given_.count(&o)) missing.push_back(option_strings(o).front());
    }
    assign_positionals(args, words, missing, unknown);
    if (!cmd_.subcommands.empty() && !chose_subcommand && cmd_.subcommand_required) {
      missing.push_back(cmd_.subcommand_dest);
    }
    if (!missing.empty()) {
      std::string list;
      for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
      fail("the following arguments are required: " + list);
    }
    if (!unknown.empty()) {
      std::sort(unknown.begin(), unknown.end());  // as they were given
      std::string list;
      for (std::size_t u : unknown) list += (list.empty() ? "" : " ") + args[u];
      fail("unrecognized arguments: " + list);
    }
  }

 private:
  [[noreturn]] void fail(std::string message) const {
    throw LevelExit{&cmd_, prog_, std::move(message)};
  }

  void fill_defaults() {
    for (const Option& o : cmd_.options) {
      if (o.type == Type::Flag) {
        out_.flags[o.dest] = false;
      } else if (o.default_value) {
        out_.values[o.dest] = *o.default_value;
      }
    }
  }

  Kind classify(const std::string& arg, Match& m) const {
    if (arg.empty() || arg[0] != '-' || arg == "-") return Kind::Word;
    for (const Option* o : options_) {
      for (const std::string& s : option_strings(*o)) {
        if (s == arg) {
          m = Match{o, s, std::nullopt};
          return Kind::Known;
        }
      }
    }
    std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      std::string_view name(arg.data(), eq);
      for (const Option* o : options_) {
        for (const std::string& s : option_strings(*o)) {
          if (s == name) {
            m = Match{o, s, arg.substr(eq + 1)};
            return Kind::Known;
          }
        }
      }
    }
    std::vector<Match> found = prefix_matches(arg);
    if (found.size() > 1) {
      std::string names;
      for (const Match& f : found) names += (names.empty() ? "" : ", ") + f.used;
      std::string shown = starts_with(arg, "--") ? arg.substr(0, eq) : arg;
      fail("ambiguous option: " + shown + " could match " + names);
    }
    if (found.size() == 1) {
      m = found.front();
      return Kind::Known;
    }
    if (looks_negative_number(arg) && !negative_options_) return Kind::Word;
    if (arg.find(' ') != std::string::npos) return Kind::Word;
    return Kind::Unknown;
  }

  // Long options named by a unique prefix ("--force-s"), and short options
  // with their value attached ("-rX").
  std::vector<Match> prefix_matches(const std::string& arg) const {
    std::vector<Match> found;
    if (starts_with(arg, "--")) {
      std::size_t eq = arg.find('=');
      std::string prefix = arg.substr(0, eq);
      std::optional<std::string> value;
      if (eq != std::string::npos) value = arg.substr(eq + 1);
      for (const Option* o : options_) {
        for (const std::string& s : option_strings(*o)) {
          if (starts_with(s, prefix)) found.push_back(Match{o, s, value});
        }
      }
    } else {
      std::string short_prefix = arg.substr(0, 2);
      for (const Option* o : options_) {
        for (const std::string& s : option_strings(*o)) {
          if (s == short_prefix) {
            found.push_back(Match{o, s, arg.substr(2)});
          } else if (starts_with(s, arg)) {
            found.push_back(Match{o, s, std::nullopt});
          }
        }
      }
    }
    return found;
  }

  // Applies one option (and, for "-vx"-style clusters, the flags after it);
  // returns the index of the last argument it used.
  std::size_t take_option(Match m, const std::vector<std::string>& args, std::size_t i) {
    for (;;) {
      const Option& o = *m.option;
      if (&o == &help_option()) throw LevelExit{&cmd_, prog_, ""};
      if (o.type == Type::Flag) {
        given_.insert(&o);
        out_.flags[o.dest] = true;
        if (!m.value) return i;
        // "-vq": more single-letter flags (or a short option) follow.
        bool single_dash = m.used.size() == 2 && m.used[0] == '-' && m.used[1] != '-';
        if (single_dash && !m.value->empty()) {
          std::string next = "-" + m.value->substr(0, 1);
          std::string rest = m.value->substr(1);
          const Option* found = nullptr;
          for (const Option* cand : options_) {
            if (cand->short_name == next) found = cand;
          }
          if (found != nullptr) {
            m = Match{found, next, rest.empty() ? std::nullopt : std::optional<std::string>(rest)};
            continue;
          }
        }
        fail("argument " + display_name(o) + ": ignored explicit argument '" + *m.value + "'");
      }
      std::string value;
      if (m.value) {
        value = *m.value;
      } else {
        if (i + 1 >= args.size() || args[i + 1] == "--" || classify_value(args[i + 1]) != Kind::Word) {
          fail("argument " + display_name(o) + ": expected one argument");
        }
        value = args[++i];
      }
      if (o.type == Type::Int) value = checked_int(o, value);
      given_.insert(&o);
      out_.values[o.dest] = value;
      return i;
    }
  }

  // Whether the argument after a value option can be its value; an
  // ambiguous prefix there counts as an option, so the error names the
  // option that lacks its value.
  Kind classify_value(const std::string& arg) const {
    Match m;
    try {
      return classify(arg, m);
    } catch (const LevelExit&) {
      return Kind::Known;
    }
  }

  // Whole numbers in decimal with an optional sign (surrounding blanks and
  // "_" between digits allowed, as Python's int() does); stored canonical.
  std::string checked_int(const Option& o, const std::string& text) const {
    auto bad = [&]() { fail("argument " + display_name(o) + ": invalid int value: '" + text + "'"); };
    std::size_t b = text.find_first_not_of(" \t\n\r\f\v");
    std::size_t e = text.find_last_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) bad();
    std::string_view s(text.data() + b, e - b + 1);
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    std::string digits;
    for (std::size_t k = 0; k < s.size(); ++k) {
      char c = s[k];
      if (c >= '0' && c <= '9') {
        digits += c;
      } else if (c == '_' && k > 0 && k + 1 < s.size() && s[k - 1] != '_' && s[k + 1] >= '0' &&
                 s[k + 1] <= '9') {
        continue;
      } else {
        bad();
      }
    }
    if (digits.empty()) bad();
    if (negative) digits.insert(digits.begin(), '-');
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) bad();
    return std::to_string(v);
  }

  // Words fill the positionals in order, each taking as many as it may
  // while leaving enough for the required ones after it.
  void assign_positionals(const std::vector<std::string>& args, const std::vector<std::size_t>& words,
                          std::vector<std::string>& missing, std::vector<std::size_t>& unknown) {
    const auto& ps = cmd_.positionals;
    auto min_of = [](Nargs n) { return n == Nargs::One || n == Nargs::OneOrMore ? 1u : 0u; };
    std::size_t next = 0;
    for (std::size_t k = 0; k < ps.size(); ++k) {
      std::size_t later_min = 0;
      for (std::size_t l = k + 1; l < ps.size(); ++l) later_min += min_of(ps[l].nargs);
      std::size_t left = words.size() - next;
      std::size_t avail = left > later_min ? left - later_min : 0;
      std::size_t take = (ps[k].nargs == Nargs::One || ps[k].nargs == Nargs::Optional)
                             ? std::min<std::size_t>(avail, 1)
                             : avail;
      std::vector<std::string>& list = out_.lists[ps[k].dest];
      list.clear();
      for (std::size_t w = next; w < next + take; ++w) list.push_back(args[words[w]]);
      next += take;
      if (take < min_of(ps[k].nargs)) missing.push_back(ps[k].dest);
      if (take > 0 && (ps[k].nargs == Nargs::One || ps[k].nargs == Nargs::Optional)) {
        out_.values[ps[k].dest] = list.front();
      }
    }
    // Words nobody takes are reported with any unknown options.
    for (std::size_t k = next; k < words.size(); ++k) unknown.push_back(words[k]);
  }

  void enter_subcommand(const std::vector<std::string>& args, std::size_t i, bool words_only) {
    const std::string& name = args[i];
    for (const Command& sub : cmd_.subcommands) {
      if (sub.name != name) continue;
      out_.command_path.push_back(sub.name);
      out_.values[cmd_.subcommand_dest] = sub.name;
      LevelParser(sub, prog_ + " " + sub.name, out_).run(args, i + 1, words_only);
      return;
    }
    std::string choices;
    for (const Command& sub : cmd_.subcommands) {
      choices += (choices.empty() ? "'" : ", '") + sub.name + "'";
    }
    fail("argument " + cmd_.subcommand_dest + ": invalid choice: '" + name + "' (choose from " +
         choices + ")");
  }

  const Command& cmd_;
  std::string prog_;
  Parsed& out_;
  std::vector<const Option*> options_;
  bool negative_options_ = false;
  std::set<const Option*> given_;
};

}  // namespace

bool Parsed::flag(const std::string& dest) const {
  auto it = flags.find(dest);
  return it != flags.end() && it->second;
}

bool Parsed::has(const std::string& dest) const {
  return values.count(dest) != 0;
}

const std::string& Parsed::str(const std::string& dest) const {
  static const std::string empty;
  auto it = values.find(dest);
  return it == values.end() ? empty : it->second;
}

std::optional<std::string> Parsed::opt(const std::string& dest) const {
  auto it = values.find(dest);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::int64_t Parsed::integer(const std::string& dest) const {
  auto it = values.find(dest);
  if (it == values.end()) throw std::logic_error("option '" + dest + "' has no value");
  const std::string& s = it->second;
  std::int64_t v = 0;
  const char* begin = s.data() + (!s.empty() && s[0] == '+');
  auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    throw std::logic_error("option '" + dest + "' is not a whole number: '" + s + "'");
  }
  return v;
}

const std::vector<std::string>& Parsed::list(const std::string& dest) const {
  static const std::vector<std::string> empty;
  auto it = lists.find(dest);
  return it == lists.end() ? empty : it->second;
}

std::string usage_text(const Command& cmd, const std::string& prog) {
  std::vector<std::string> opt_parts;
  for (const Option* o : all_options(cmd)) {
    std::string part = option_strings(*o).front();
    if (o->type != Type::Flag) part += " " + metavar(*o);
    opt_parts.push_back(o->required ? part : "[" + part + "]");
  }
  std::vector<std::string> pos_parts;
  for (const Positional& p : cmd.positionals) pos_parts.push_back(positional_usage(p));
  if (!cmd.subcommands.empty()) pos_parts.push_back(choices_text(cmd) + " ...");

  const std::string prefix = "usage: ";
  std::string one_line = prefix + prog;
  for (const auto* parts : {&opt_parts, &pos_parts}) {
    for (const std::string& p : *parts) one_line += " " + p;
  }
  if (display_width(one_line) <= kWidth) return one_line + "\n";

  // Too long for one line: options wrapped after the program name, then
  // the positionals on lines of their own, all aligned after the name.
  const std::string indent(display_width(prefix + prog) + 1, ' ');
  std::vector<std::string> lines;
  const std::string first = prefix + prog;
  usage_lines(opt_parts, indent, &first, lines);
  usage_lines(pos_parts, indent, nullptr, lines);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string help_text(const Command& cmd, const std::string& usage_prog) {
  std::string out = usage_text(cmd, usage_prog);
  if (!cmd.description.empty()) {
    out += "\n";
    for (const std::string& l : wrap(cmd.description, kWidth)) out += l + "\n";
  }

  // Every entry's invocation, to place the help column as argparse does.
  std::size_t widest = 0;
  auto consider = [&](std::size_t indent, const std::string& inv) {
    widest = std::max(widest, indent + display_width(inv));
  };
  for (const Positional& p : cmd.positionals) consider(2, p.dest);
  if (!cmd.subcommands.empty()) {
    consider(2, choices_text(cmd));
    for (const Command& sub : cmd.subcommands) consider(4, sub.name);
  }
  for (const Option* o : all_options(cmd)) consider(2, help_invocation(*o));
  const std::size_t column = std::min(widest + 2, kMaxHelpColumn);

  if (!cmd.positionals.empty() || !cmd.subcommands.empty()) {
    out += "\npositional arguments:\n";
    for (const Positional& p : cmd.positionals) help_entry(out, 2, p.dest, p.help, column);
    if (!cmd.subcommands.empty()) {
      help_entry(out, 2, choices_text(cmd), "", column);
      for (const Command& sub : cmd.subcommands) help_entry(out, 4, sub.name, sub.help, column);
    }
  }
  out += "\noptions:\n";
  for (const Option* o : all_options(cmd)) help_entry(out, 2, help_invocation(*o), o->help, column);
  return out;
}

Outcome parse(const Command& root, const std::string& prog, const std::vector<std::string>& args,
              std::ostream& out, std::ostream& err) {
  Parsed parsed;
  try {
    LevelParser(root, prog, parsed).run(args, 0, false);
  } catch (const LevelExit& e) {
    if (e.message.empty()) {
      out << help_text(*e.level, e.prog);
      out.flush();
      return Outcome{std::nullopt, 0};
    }
    err << usage_text(*e.level, e.prog) << e.prog << ": error: " << e.message << "\n";
    err.flush();
    return Outcome{std::nullopt, 2};
  }
  return Outcome{std::move(parsed), 0};
}

Outcome parse(const Command& root, const std::string& prog, const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::fflush(stderr);
  return parse(root, prog, args, std::cout, std::cerr);
}

Outcome parse(const Command& root, const std::string& prog, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(root, prog, args);
}

}  // namespace quorvel::options
