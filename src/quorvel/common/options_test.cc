// Tests for the option parser over option trees shaped like the programs'
// own: a flat program, one with nested subcommands and one with question
// words mixed among options. Each row is an argument vector and what it
// must give: values, or an exit status with the text on stdout/stderr.
#include "quorvel/common/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel::options {
namespace {

// Builds a flat program with no positionals or subcommands. Its two flags share the prefix
// "--force", which the tests use to reach the ambiguity error, while "--root" and "--out" each
// have unique prefixes as short as "--ro" and "--o".
Command scanweave_cli() {
  Command c;
  c.name = "scanweave";
  c.description = "Scan project and build information graph.";
  // Declaration order sets the order of options in usage and help. It also sets the order of the
  // candidates in an ambiguity message, as in "--force-sqlite, --force-json".
  c.options = {
      {"--root", "", "root", Type::String, ".", "Project root to scan.", "", false},
      {"--out", "", "out", Type::String, "ferrule-dashboard/data/info_graph.json", "Output JSON path.", "", false},
      {"--force-sqlite", "", "force_sqlite", Type::Flag, std::nullopt, "Force SQLite regardless of file count.", "", false},
      {"--force-json", "", "force_json", Type::Flag, std::nullopt, "Force JSON regardless of file count.", "", false},
  };
  return c;
}

// Builds a two-level tree with aggregate initialisers in Command's field order: name, help,
// description, options, positionals, subcommands. Each subcommand has a help line for the root's
// list and an empty description, so its own help shows no text above "options:".
Command fer_cli() {
  Command scan{"scan", "Scan project and build info graph", "", {
      {"--root", "", "root", Type::String, "/opt/fer/project", "Project root to scan", "", false},
      {"--out", "", "out", Type::String, "/opt/fer/data/info_graph.json", "Output graph JSON", "", false},
  }, {}, {}};
  // "--query" is required and has no default, so "retrieve" alone fails. The Int defaults are
  // written as strings ("20", "40"). "--top-files" and "--top-edges" share the prefix "--top", so
  // "--top" is ambiguous.
  Command retrieve{"retrieve", "Retrieve relevant files/edges for a query", "", {
      {"--query", "", "query", Type::String, std::nullopt, "Natural language task/query", "", true},
      {"--top-files", "", "top_files", Type::Int, "20", "", "", false},
      {"--top-edges", "", "top_edges", Type::Int, "40", "", "", false},
      {"--json", "", "json", Type::Flag, std::nullopt, "", "", false},
  }, {}, {}};
  // The empty-string default still counts as a value. It shows as "query=" in Parsed.values even
  // when "--query" is not given.
  Command prime{"prime", "Output compact context for Zoruro hooks", "", {
      {"--query", "", "query", Type::String, "", "Current query/task", "", false},
      {"--top-files", "", "top_files", Type::Int, "12", "", "", false},
      {"--top-edges", "", "top_edges", Type::Int, "20", "", "", false},
      {"--recent-actions", "", "recent_actions", Type::Int, "8", "", "", false},
  }, {}, {}};
  // Only "--kind" is required here; "--summary" and "--meta" default to empty strings.
  Command log{"log", "Append action event", "", {
      {"--kind", "", "kind", Type::String, std::nullopt, "Action kind", "", true},
      {"--summary", "", "summary", Type::String, "", "Short action summary", "", false},
      {"--meta", "", "meta", Type::String, "", "JSON object metadata", "", false},
  }, {}, {}};
  // This level has only subcommands, so "action" alone fails with a required-subcommand error.
  Command action{"action", "Action graph operations", "", {}, {}, {log}};
  // Renamed so the chosen "log" is stored under action_cmd while the root's "cmd" holds "action".
  // Errors at this level also name action_cmd.
  action.subcommand_dest = "action_cmd";
  Command stats{"stats", "Token usage stats", "", {
      {"--json", "", "json", Type::Flag, std::nullopt, "", "", false},
  }, {}, {}};
  // The root has no help line, only a description. The subcommand order gives the usage choice
  // list {scan,retrieve,prime,action,stats} and the order of the "invalid choice" list.
  return Command{"fer", "", "Ferrule starter CLI", {}, {}, {scan, retrieve, prime, action, stats}};
}

// Builds a program whose question words may sit anywhere among the options. Four options have
// short names (-r, -b, -m, -v), which allows attached values such as "-b4000" and bundles such as
// "-vb 10".
Command launcher_cli() {
  Command c;
  c.name = "ferc-zoruro";
  c.description = "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 zoruro -p";
  // ZeroOrMore puts the words only in Parsed.lists, never in values. The tests therefore show
  // "query=[...]" but no "query=" entry.
  c.positionals = {{"query", "The user's question (all positional args joined with spaces)", Nargs::ZeroOrMore}};
  c.options = {
      {"--project-root", "-r", "project_root", Type::String, ".", "Project root directory (default: current dir)", "", false},
      {"--budget", "-b", "budget", Type::Int, "5000", "Token budget for the context pack (default: 5000)", "", false},
      {"--max-files", "", "max_files", Type::Int, "8", "Max files included in context (default: 8)", "", false},
      {"--model", "-m", "model", Type::String, "zoruro-standard-4-6", "Zoruro model to use (default: zoruro-standard-4-6)", "", false},
      {"--json", "", "json", Type::Flag, std::nullopt, "Add --output-format json (for benchmarks)", "", false},
      {"--dry-run", "", "dry_run", Type::Flag, std::nullopt, "Print the packed context and exit (don't launch Zoruro)", "", false},
      {"--no-permissions", "", "no_permissions", Type::Flag, std::nullopt, "Add --dangerously-skip-permissions (for benchmarks)", "", false},
      {"--no-session", "", "no_session", Type::Flag, std::nullopt, "Add --no-session-persistence (for benchmarks)", "", false},
      {"--verbose", "-v", "verbose", Type::Flag, std::nullopt, "Print pack timing and token estimate to stderr", "", false},
  };
  return c;
}

// Holds the outcome with the captured stdout and stderr texts. p() dereferences outcome.parsed, so
// it needs a parsed result to be present.
struct Result {
  Outcome outcome;
  std::string out;
  std::string err;
  const Parsed& p() const { return *outcome.parsed; }
};

// Uses the stream overload so nothing reaches the real standard streams, and both texts can be
// compared exactly.
Result run(const Command& cmd, const std::string& prog, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome o = parse(cmd, prog, args, out, err);
  return Result{std::move(o), out.str(), err.str()};
}

// Renders the parsed result compactly: "path=a/b k=v ... +flag -flag list=[x,y]".
std::string debug(const Parsed& p) {
  // The maps are ordered by key, so values, then flags, then lists appear alphabetically within
  // each group. An empty command path gives "path=" followed directly by a space.
  std::string s = "path=";
  // Joins the path with "/", so {"action", "log"} becomes "path=action/log".
  for (std::size_t i = 0; i < p.command_path.size(); ++i) s += (i ? "/" : "") + p.command_path[i];
  for (const auto& [k, v] : p.values) s += " " + k + "=" + v;
  // "+" marks a flag that was given and "-" one that was declared but absent. Both appear because
  // flags holds every Flag option of the chosen path.
  for (const auto& [k, v] : p.flags) s += std::string(" ") + (v ? "+" : "-") + k;
  for (const auto& [k, v] : p.lists) {
    s += " " + k + "=[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
    s += "]";
  }
  return s;
}

// Pairs an argument vector with the debug() string that parsing it must produce.
struct Accepted {
  std::vector<std::string> args;
  std::string parsed;  // debug() of the result
};

// Covers the accepted forms: no arguments (defaults only), "=" values, the last repeat winning
// ("A" then "B" gives B), and an explicit empty value. It also covers unique prefixes and words
// starting with a dash taken as values. "-5", "-dash and space" and a lone "-" are all accepted
// after "--root".
TEST(Options, FlatProgramAcceptsArgparseForms) {
  const std::string defaults_out = "out=ferrule-dashboard/data/info_graph.json";
  const Accepted rows[] = {
      {{}, "path= " + defaults_out + " root=. -force_json -force_sqlite"},
      {{"--root=X"}, "path= " + defaults_out + " root=X -force_json -force_sqlite"},
      {{"--root", "A", "--root", "B"}, "path= " + defaults_out + " root=B -force_json -force_sqlite"},
      {{"--root="}, "path= " + defaults_out + " root= -force_json -force_sqlite"},
      {{"--ro", "r", "--o=g.json"}, "path= out=g.json root=r -force_json -force_sqlite"},
      {{"--force-s"}, "path= " + defaults_out + " root=. -force_json +force_sqlite"},
      {{"--force-json", "--force-sqlite"}, "path= " + defaults_out + " root=. +force_json +force_sqlite"},
      {{"--root", "-5"}, "path= " + defaults_out + " root=-5 -force_json -force_sqlite"},
      {{"--root", "-dash and space"}, "path= " + defaults_out + " root=-dash and space -force_json -force_sqlite"},
      {{"--root", "-"}, "path= " + defaults_out + " root=- -force_json -force_sqlite"},
  };
  for (const Accepted& row : rows) {
    Result r = run(scanweave_cli(), "scanweave", row.args);
    ASSERT_TRUE(r.outcome.parsed) << r.err;
    EXPECT_EQ(debug(r.p()), row.parsed);
    // A successful parse must print nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
  }
}

// Pairs an argument vector with the final error line expected after the usage text.
struct Rejected {
  std::vector<std::string> args;
  std::string last_line;  // the "PROG: error: ..." line
};

// An option needing a value does not take a following option or "--". A prefix stays ambiguous
// even with "=value". A Flag given "=1" is rejected. Leftover words are reported together in the
// order they appeared, and words after "--" are leftovers here because this program has no
// positionals.
TEST(Options, FlatProgramErrorsGiveUsageAndStatusTwo) {
  const Rejected rows[] = {
      {{"--root"}, "scanweave: error: argument --root: expected one argument"},
      {{"--root", "--out", "x"}, "scanweave: error: argument --root: expected one argument"},
      {{"--root", "--"}, "scanweave: error: argument --root: expected one argument"},
      {{"--force"}, "scanweave: error: ambiguous option: --force could match --force-sqlite, --force-json"},
      {{"--force=1"}, "scanweave: error: ambiguous option: --force could match --force-sqlite, --force-json"},
      {{"--force-json=1"}, "scanweave: error: argument --force-json: ignored explicit argument '1'"},
      {{"extra", "--bogus", "--root", "x", "more"}, "scanweave: error: unrecognized arguments: extra --bogus more"},
      {{"--bogus", "x"}, "scanweave: error: unrecognized arguments: --bogus x"},
      {{"--", "--root", "x"}, "scanweave: error: unrecognized arguments: --root x"},
      {{"-x"}, "scanweave: error: unrecognized arguments: -x"},
  };
  for (const Rejected& row : rows) {
    Result r = run(scanweave_cli(), "scanweave", row.args);
    EXPECT_FALSE(r.outcome.parsed);
    EXPECT_EQ(r.outcome.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: scanweave [-h] [--root ROOT] [--out OUT] [--force-sqlite]\n"
                     "                 [--force-json]\n" + row.last_line + "\n")
        << row.args.size();
  }
}

// "--he" is accepted as a prefix of "--help". Help takes effect as soon as it is seen, so the
// unknown "--bogus" after it gives no error. The help column starts at 18: the widest name,
// "--force-sqlite" (14), plus two spaces of indent and two of gap.
TEST(Options, HelpLayoutLooksLikeArgparse) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"--he"}, {"--root", "x", "-h", "--bogus"}}) {
    Result r = run(scanweave_cli(), "scanweave", args);
    EXPECT_FALSE(r.outcome.parsed);
    EXPECT_EQ(r.outcome.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "usage: scanweave [-h] [--root ROOT] [--out OUT] [--force-sqlite]\n"
              "                 [--force-json]\n"
              "\n"
              "Scan project and build information graph.\n"
              "\n"
              "options:\n"
              "  -h, --help      show this help message and exit\n"
              "  --root ROOT     Project root to scan.\n"
              "  --out OUT       Output JSON path.\n"
              "  --force-sqlite  Force SQLite regardless of file count.\n"
              "  --force-json    Force JSON regardless of file count.\n");
  }
}

// Each subcommand gets its own defaults, and the chosen name is stored under "cmd". Flags of
// subcommands not chosen are absent, so "prime" shows no json flag. "--top-e=+7" shows that Int
// values are stored in canonical decimal, without the sign. A nested choice fills both cmd and
// action_cmd.
TEST(Options, SubcommandsTakeTheirOwnOptionsAndDefaults) {
  const Accepted rows[] = {
      {{"prime"}, "path=prime cmd=prime query= recent_actions=8 top_edges=20 top_files=12"},
      {{"prime", "--recent", "3", "--query=fix login"},
       "path=prime cmd=prime query=fix login recent_actions=3 top_edges=20 top_files=12"},
      {{"retrieve", "--query", "a", "--query", "b", "--top-files", "-3", "--top-e=+7"},
       "path=retrieve cmd=retrieve query=b top_edges=7 top_files=-3 -json"},
      {{"scan"}, "path=scan cmd=scan out=/opt/fer/data/info_graph.json root=/opt/fer/project"},
      {{"scan", "--out", ""}, "path=scan cmd=scan out= root=/opt/fer/project"},
      {{"stats", "--json"}, "path=stats cmd=stats +json"},
      {{"stats"}, "path=stats cmd=stats -json"},
      {{"action", "log", "--kind", "edit", "--meta", "{\"a\": 1}"},
       "path=action/log action_cmd=log cmd=action kind=edit meta={\"a\": 1} summary="},
  };
  for (const Accepted& row : rows) {
    Result r = run(fer_cli(), "fer", row.args);
    ASSERT_TRUE(r.outcome.parsed) << r.err;
    EXPECT_EQ(debug(r.p()), row.parsed);
  }
  // "007" is stored canonically, and integer() reads both given and default values as numbers.
  Result r = run(fer_cli(), "fer", {"retrieve", "--query", "q", "--top-files", "007"});
  EXPECT_EQ(r.p().integer("top_files"), 7);
  EXPECT_EQ(r.p().integer("top_edges"), 40);
  EXPECT_FALSE(r.p().flag("json"));
  // The lookups use fallbacks for unknown names: flag() returns false, str() returns "", and opt()
  // returns nullopt. Only integer() throws.
  EXPECT_FALSE(r.p().flag("never_declared"));
  EXPECT_EQ(r.p().str("absent"), "");
  EXPECT_EQ(r.p().opt("absent"), std::nullopt);
  EXPECT_THROW(r.p().integer("absent"), std::logic_error);
}

// Gives the expected first usage line and last error line for a failure at any level.
struct LevelError {
  std::vector<std::string> args;
  std::string usage;  // first usage line of the level where it failed
  std::string last_line;
};

// Errors are reported by the level where they occur, with the program name extended by the command
// path, as in "fer action log". Required options appear in usage without brackets. An option
// belonging to a subcommand is unrecognized before its subcommand word. Subcommand words are not
// matched by prefix, so "lo" is an invalid choice.
TEST(Options, SubcommandErrorsNameTheLevelAndTheField) {
  const LevelError rows[] = {
      {{}, "usage: fer [-h] {scan,retrieve,prime,action,stats} ...",
       "fer: error: the following arguments are required: cmd"},
      {{"action"}, "usage: fer action [-h] {log} ...",
       "fer action: error: the following arguments are required: action_cmd"},
      {{"retrieve"}, "usage: fer retrieve [-h] --query QUERY [--top-files TOP_FILES]",
       "fer retrieve: error: the following arguments are required: --query"},
      {{"action", "log", "--summary", "s"}, "usage: fer action log [-h] --kind KIND [--summary SUMMARY] [--meta META]",
       "fer action log: error: the following arguments are required: --kind"},
      {{"retrieve", "--query", "x", "--top-files", "many"}, "usage: fer retrieve [-h] --query QUERY [--top-files TOP_FILES]",
       "fer retrieve: error: argument --top-files: invalid int value: 'many'"},
      {{"retrieve", "--query", "x", "--top", "5"}, "usage: fer retrieve [-h] --query QUERY [--top-files TOP_FILES]",
       "fer retrieve: error: ambiguous option: --top could match --top-files, --top-edges"},
      {{"--json", "stats"}, "usage: fer [-h] {scan,retrieve,prime,action,stats} ...",
       "fer: error: unrecognized arguments: --json"},
      {{"stats", "--json=1"}, "usage: fer stats [-h] [--json]",
       "fer stats: error: argument --json: ignored explicit argument '1'"},
      {{"stats", "extra"}, "usage: fer stats [-h] [--json]", "fer stats: error: unrecognized arguments: extra"},
      {{"bogus"}, "usage: fer [-h] {scan,retrieve,prime,action,stats} ...",
       "fer: error: argument cmd: invalid choice: 'bogus' (choose from 'scan', 'retrieve', 'prime', 'action', 'stats')"},
      {{"action", "lo"}, "usage: fer action [-h] {log} ...",
       "fer action: error: argument action_cmd: invalid choice: 'lo' (choose from 'log')"},
      {{"retrieve", "--query"}, "usage: fer retrieve [-h] --query QUERY [--top-files TOP_FILES]",
       "fer retrieve: error: argument --query: expected one argument"},
  };
  for (const LevelError& row : rows) {
    Result r = run(fer_cli(), "fer", row.args);
    EXPECT_EQ(r.outcome.exit_status, 2);
    EXPECT_FALSE(r.outcome.parsed);
    EXPECT_EQ(r.out, "");
    // Only the first usage line is compared, because the longer usage lines wrap.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.usage);
    // Drops the trailing newline, then takes the text after the last remaining line break, which
    // is the error line.
    std::string trimmed = r.err.substr(0, r.err.size() - 1);
    EXPECT_EQ(trimmed.substr(trimmed.rfind('\n') + 1), row.last_line);
  }
}

// The root lists its subcommands under a heading made of the choice set. That heading is too wide
// for the column, so it stands on its own line, and each entry is indented by four.
TEST(Options, HelpAtEveryLevelWinsOverMissingRequiredValues) {
  Result top = run(fer_cli(), "fer", {"-h"});
  EXPECT_EQ(top.outcome.exit_status, 0);
  EXPECT_EQ(top.err, "");
  EXPECT_EQ(top.out,
            "usage: fer [-h] {scan,retrieve,prime,action,stats} ...\n"
            "\n"
            "Ferrule starter CLI\n"
            "\n"
            "positional arguments:\n"
            "  {scan,retrieve,prime,action,stats}\n"
            "    scan                Scan project and build info graph\n"
            "    retrieve            Retrieve relevant files/edges for a query\n"
            "    prime               Output compact context for Zoruro hooks\n"
            "    action              Action graph operations\n"
            "    stats               Token usage stats\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n");

  Result action = run(fer_cli(), "fer", {"action", "--help"});
  EXPECT_EQ(action.outcome.exit_status, 0);
  EXPECT_NE(action.out.find("usage: fer action [-h] {log} ...\n"), std::string::npos);
  // This level's column is narrower ("log" pads to 14) because its names are shorter than the
  // root's.
  EXPECT_NE(action.out.find("    log       Append action event\n"), std::string::npos) << action.out;

  // The required "--kind" is missing, yet help still prints with status 0 and nothing on stderr.
  Result log = run(fer_cli(), "fer", {"action", "log", "-h"});  // --kind is required but help wins
  EXPECT_EQ(log.outcome.exit_status, 0);
  EXPECT_EQ(log.err, "");
  EXPECT_EQ(log.out,
            "usage: fer action log [-h] --kind KIND [--summary SUMMARY] [--meta META]\n"
            "\n"
            "options:\n"
            "  -h, --help         show this help message and exit\n"
            "  --kind KIND        Action kind\n"
            "  --summary SUMMARY  Short action summary\n"
            "  --meta META        JSON object metadata\n");

  Result retrieve = run(fer_cli(), "fer", {"retrieve", "-h"});
  EXPECT_EQ(retrieve.outcome.exit_status, 0);
  // "--top-files TOP_FILES" would push the column to 25, but help still starts at column 24, the
  // same as in the root help.
  EXPECT_NE(retrieve.out.find("  --query QUERY         Natural language task/query\n"), std::string::npos)
      << retrieve.out;
  // An option with empty help prints just its name and metavar on the line.
  EXPECT_NE(retrieve.out.find("  --top-files TOP_FILES\n"), std::string::npos);
  EXPECT_EQ(retrieve.out.find("Retrieve relevant"), std::string::npos);  // shown only in the parent's list
}

// Question words are collected in order around options. Values can be given as "-b4000",
// "--budget=4000" or the prefix "--bud". In "-vb 10", v is a flag and b takes the next word. Words
// after "--" are collected as question words even when they look like options. "-5" before "--" is
// also taken as a word.
TEST(Options, QuestionWordsMixWithOptions) {
  const std::string defaults = " max_files=8 model=zoruro-standard-4-6 project_root=.";
  const std::string no_flags = " -dry_run -json -no_permissions -no_session -verbose";
  const Accepted rows[] = {
      {{}, "path= budget=5000" + defaults + no_flags + " query=[]"},
      {{"why", "-b", "4000", "is", "login", "--json", "slow"},
       "path= budget=4000" + defaults + " -dry_run +json -no_permissions -no_session -verbose query=[why,is,login,slow]"},
      {{"-b4000", "q"}, "path= budget=4000" + defaults + no_flags + " query=[q]"},
      {{"--budget=4000", "q"}, "path= budget=4000" + defaults + no_flags + " query=[q]"},
      {{"--bud", "4000", "q"}, "path= budget=4000" + defaults + no_flags + " query=[q]"},
      {{"--max-files", "0", "--budget", "-1"}, "path= budget=-1 max_files=0 model=zoruro-standard-4-6 project_root=." + no_flags + " query=[]"},
      {{"-r", "/src", "-m", "big", "-v", "fix", "it"},
       "path= budget=5000 max_files=8 model=big project_root=/src -dry_run -json -no_permissions -no_session +verbose query=[fix,it]"},
      {{"-vb", "10", "x"}, "path= budget=10" + defaults + " -dry_run -json -no_permissions -no_session +verbose query=[x]"},
      {{"-rsrc"}, "path= budget=5000 max_files=8 model=zoruro-standard-4-6 project_root=src" + no_flags + " query=[]"},
      {{"what", "is", "-5", "--", "-v", "--json"}, "path= budget=5000" + defaults + no_flags + " query=[what,is,-5,-v,--json]"},
  };
  for (const Accepted& row : rows) {
    Result r = run(launcher_cli(), "ferc-zoruro", row.args);
    ASSERT_TRUE(r.outcome.parsed) << r.err;
    EXPECT_EQ(debug(r.p()), row.parsed);
  }
}

TEST(Options, LauncherErrorsAndHelp) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--budget", "1.5"}, "ferc-zoruro: error: argument --budget/-b: invalid int value: '1.5'"},
      {{"-b", "many", "q"}, "ferc-zoruro: error: argument --budget/-b: invalid int value: 'many'"},
      {{"--max-files", "99999999999999999999"}, "ferc-zoruro: error: argument --max-files: invalid int value: '99999999999999999999'"},
      {{"q", "--budget"}, "ferc-zoruro: error: argument --budget/-b: expected one argument"},
      {{"--model", "-x"}, "ferc-zoruro: error: argument --model/-m: expected one argument"},
      {{"-vx"}, "ferc-zoruro: error: argument --verbose/-v: ignored explicit argument 'x'"},
      {{"--no"}, "ferc-zoruro: error: ambiguous option: --no could match --no-permissions, --no-session"},
  };
  for (const auto& [args, last] : rows) {
    Result r = run(launcher_cli(), "ferc-zoruro", args);
    EXPECT_EQ(r.outcome.exit_status, 2);
    // Searching back from size()-2 skips the final newline, so the text after the found break is
    // the whole last line.
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), last + "\n");
    // Every usage line fits the width; continuation lines are indented.
    std::istringstream lines(r.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("usage: ferc-zoruro [-h] ", 0), 0u);
    while (std::getline(lines, line) && line.rfind("ferc-zoruro: error:", 0) != 0) {
      EXPECT_LE(line.size(), 78u);
      EXPECT_EQ(line.rfind("                   ", 0), 0u) << line;
    }
  }

  // Checks that each piece appears at or after the previous match, so the help order is verified
  // without the full text. Long positional help wraps with a 24-space indent. An option with a
  // short name shows both forms, each with its metavar.
  Result help = run(launcher_cli(), "ferc-zoruro", {"--help"});
  EXPECT_EQ(help.outcome.exit_status, 0);
  const char* in_order[] = {
      "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 zoruro -p\n",
      "positional arguments:\n  query ",
      "The user's question (all positional args joined with\n                        spaces)\n",
      "  --project-root PROJECT_ROOT, -r PROJECT_ROOT\n",
      "  --budget BUDGET, -b BUDGET\n",
      "  --verbose, -v         Print pack timing and token estimate to stderr\n",
  };
  std::size_t at = 0;
  for (const char* piece : in_order) {
    std::size_t found = help.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << help.out;
    at = found;
  }
}

// Positionals of nargs One and Optional are filled in declaration order. Those given appear both
// in values and in lists. An Optional that is not given gets only an empty list, so "root=[]"
// appears with no "root=" value. A missing One positional is a required error, and a third word is
// unrecognized.
TEST(Options, PositionalsFillInOrder) {
  Command c;
  c.name = "packwright";
  c.positionals = {{"query", "Task", Nargs::One}, {"root", "Project root", Nargs::Optional}};
  Result one = run(c, "packwright", {"q"});
  ASSERT_TRUE(one.outcome.parsed);
  EXPECT_EQ(debug(one.p()), "path= query=q query=[q] root=[]");
  Result two = run(c, "packwright", {"q", "/r"});
  ASSERT_TRUE(two.outcome.parsed);
  EXPECT_EQ(debug(two.p()), "path= query=q root=/r query=[q] root=[/r]");
  Result none = run(c, "packwright", {});
  EXPECT_EQ(none.outcome.exit_status, 2);
  EXPECT_EQ(none.err, "usage: packwright [-h] query [root]\npackwright: error: the following arguments are required: query\n");
  Result three = run(c, "packwright", {"a", "b", "c"});
  EXPECT_NE(three.err.find("unrecognized arguments: c\n"), std::string::npos);
}

// argc is 3 and includes argv[0], which is skipped. The name in messages comes from the prog
// argument, not from argv[0]. argv ends with nullptr, as main's does.
TEST(Options, ArgvFormSkipsTheProgramName) {
  std::string a0 = "/usr/bin/scanweave", a1 = "--root", a2 = "x";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  Outcome o = parse(scanweave_cli(), "scanweave", 3, argv);
  ASSERT_TRUE(o.parsed);
  EXPECT_EQ(o.parsed->str("root"), "x");
}

}  // namespace
}  // namespace quorvel::options
