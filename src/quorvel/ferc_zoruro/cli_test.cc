// The launcher's command line: every option reaches its field, in every
// spelling the parser allows, and errors and help end the run early.
#include "quorvel/ferc_zoruro/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel::ferc_zoruro {
namespace {

// "q=[a|b] r=. b=5000 m=8 model=... +json +dry_run ..." (set flags only).
std::string debug(const LaunchOptions& o) {
  // The query words are joined by '|', not spaces, so word boundaries stay visible:
  // {"why","is","it slow"} gives "q=[why|is|it slow]", and no words gives "q=[]".
  std::string s = "q=[";
  for (std::size_t i = 0; i < o.query.size(); ++i) s += (i ? "|" : "") + o.query[i];
  s += "] r=" + o.project_root + " b=" + std::to_string(o.budget) +
       " m=" + std::to_string(o.max_files) + " model=" + o.model;
  // Only flags that are set add a "+name" suffix, so a row with no flags expects nothing after the
  // model.
  if (o.json) s += " +json";
  if (o.dry_run) s += " +dry_run";
  if (o.no_permissions) s += " +no_permissions";
  if (o.no_session) s += " +no_session";
  if (o.verbose) s += " +verbose";
  return s;
}

// Each row pairs an argument list with the expected debug line. The rows cover long and short
// spellings, "--model=value", options before and after words, an empty root, and zero and negative
// numbers, which the parser passes on unchecked.
TEST(LauncherCommandLine, EveryOptionReachesItsField) {
  const std::string model = " model=zoruro-standard-4-6";
  // Two rows show how repeats behave: with "-m big --model=bigger" the later value wins, and "-v a
  // --verbose b" repeats a flag with words around it.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{}, "q=[] r=. b=5000 m=8" + model},
      {{"why", "is", "it slow"}, "q=[why|is|it slow] r=. b=5000 m=8" + model},
      {{"--project-root", "/p", "q"}, "q=[q] r=/p b=5000 m=8" + model},
      {{"-r", "", "q"}, "q=[q] r= b=5000 m=8" + model},
      {{"--budget", "4000", "q"}, "q=[q] r=. b=4000 m=8" + model},
      {{"q", "-b", "4000"}, "q=[q] r=. b=4000 m=8" + model},
      {{"--budget", "-1", "--max-files", "0"}, "q=[] r=. b=-1 m=0" + model},
      {{"--max-files", "-3"}, "q=[] r=. b=5000 m=-3" + model},
      {{"-m", "big", "--model=bigger"}, "q=[] r=. b=5000 m=8 model=bigger"},
      {{"--json", "x"}, "q=[x] r=. b=5000 m=8" + model + " +json"},
      {{"x", "--dry-run"}, "q=[x] r=. b=5000 m=8" + model + " +dry_run"},
      {{"--no-permissions"}, "q=[] r=. b=5000 m=8" + model + " +no_permissions"},
      {{"--no-session"}, "q=[] r=. b=5000 m=8" + model + " +no_session"},
      {{"-v", "a", "--verbose", "b"}, "q=[a|b] r=. b=5000 m=8" + model + " +verbose"},
  };
  for (const auto& [args, expected] : rows) {
    std::ostringstream out, err;
    const ParseOutcome p = parse_args(args, out, err);
    // ASSERT stops at the first row that fails to parse and shows the parser's error text.
    // Dereferencing the empty optional below would not be safe.
    ASSERT_TRUE(p.options) << err.str();
    EXPECT_EQ(debug(*p.options), expected);
    // A successful parse writes nothing to either stream.
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

// Each bad argument list must end with status 2, nothing on out, the usage first on err and the
// given error line last.
TEST(LauncherCommandLine, OptionErrorsAndHelpEndTheRun) {
  const std::pair<std::vector<std::string>, std::string> errors[] = {
      {{"--budget", "12.5", "q"}, "ferc-zoruro: error: argument --budget/-b: invalid int value: '12.5'\n"},
      {{"--max-files", "many"}, "ferc-zoruro: error: argument --max-files: invalid int value: 'many'\n"},
      {{"q", "-m"}, "ferc-zoruro: error: argument --model/-m: expected one argument\n"},
      {{"--frobnicate", "q"}, "ferc-zoruro: error: unrecognized arguments: --frobnicate\n"},
  };
  for (const auto& [args, last_line] : errors) {
    std::ostringstream out, err;
    const ParseOutcome p = parse_args(args, out, err);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exit_status, 2);
    EXPECT_EQ(out.str(), "");
    // rfind with position 0 is a prefix test: err must begin with the usage line.
    EXPECT_EQ(err.str().rfind("usage: ferc-zoruro ", 0), 0u) << err.str();
    // Takes the last last_line.size() characters of err and requires them to be exactly the
    // expected error line.
    EXPECT_EQ(err.str().substr(err.str().size() - last_line.size()), last_line);
  }

  std::ostringstream out, err;
  // "--help" comes after a word and before an invalid "--budget x". Help still ends the run with
  // status 0 and nothing on err, so the bad integer is never reported.
  const ParseOutcome help = parse_args({"q", "--help", "--budget", "x"}, out, err);
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(err.str(), "");
  // The description, then the question and the options in table order.
  const char* in_order[] = {
      "usage: ferc-zoruro ",
      "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 zoruro -p\n",
      "The user's question (all positional args joined with",
      "--project-root PROJECT_ROOT, -r PROJECT_ROOT",
      "Project root directory (default: current dir)",
      "--budget BUDGET, -b BUDGET", "Token budget for the context pack (default: 5000)",
      "--max-files MAX_FILES", "Max files included in context (default: 8)",
      "--model MODEL, -m MODEL", "Zoruro model to use (default: zoruro-standard-4-6)",
      "--json ", "Add --output-format json (for benchmarks)",
      "--dry-run ", "Print the packed context and exit (don't launch", "Zoruro)",
      "--no-permissions ", "Add --dangerously-skip-permissions (for benchmarks)",
      "--no-session ", "Add --no-session-persistence (for benchmarks)",
      "--verbose, -v ", "Print pack timing and token estimate to stderr",
  };
  // `at` holds the start of the previous match, and each piece is searched from there, so the
  // pieces must appear in this order. A long description is wrapped by the help, which is why
  // "Zoruro)" is a piece of its own.
  std::size_t at = 0;
  for (const char* piece : in_order) {
    const std::size_t found = out.str().find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << out.str();
    at = found;
  }
}

}  // namespace
}  // namespace quorvel::ferc_zoruro
