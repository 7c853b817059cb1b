// The comparison report with and without the regex builder (a stand-in
// regex scan makes both sides' symbols exact), and the escaping of ids.
#include "quorvel/scanweave_ast/compare.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"
#include "support/testing.h"

namespace quorvel::scanweave_ast {
namespace {

namespace fs = std::filesystem;
using scanweave_ast::testing::all_grammars;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// The expected double rule, built here apart from compare.cc's constants: 60 copies of a
// three-byte character.
const std::string kDouble = [] {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "\xE2\x95\x90";
  return s;
}();
// Also 60 wide; the breakdown's 55-wide rule is taken from it as the first 55 * 3 bytes.
const std::string kRule = [] {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "\xE2\x94\x80";
  return s;
}();

// The report with the scan-time cells (wall clock) replaced by "T".
std::string masked(const std::string& report) {
  // Matches the time row with both cells as digits, a point and two digits; \d+ lets times of 10 s
  // or more match too.
  static const std::regex times(R"(  Scan time \(s\) +\d+\.\d\d +\d+\.\d\d)");
  return std::regex_replace(report, times, "  Scan time (s) T");
}

// With a null regex scan only the AST side is filled: the regex count cells read "-", the regex
// output file is left alone, and no "Regex graph" line is printed.
TEST(AstCompare, WithoutTheRegexBuilderShowsTheSyntaxTreeSideAlone) {
  TempDir t;
  write_file(t / "proj/a.ts", "export function alpha() {}\n");
  fs::create_directory(t / "out");
  // A known earlier content in the regex output path shows that compare never touches it when
  // there is no regex scan.
  write_file(t / "out/info_graph_regex.json", "earlier");
  std::ostringstream out;
  compare(t / "proj", (t / "out/g.json").native(), (t / "out/info_graph_regex.json").native(), nullptr,
          all_grammars(), out);
  const std::string expected = "\n" + kDouble + "\n  Comparing AST vs Regex on: proj\n" + kDouble + "\n" +
                               "  [warn] Original scanweave not found \xE2\x80\x94 skipping regex comparison\n"
                               "\n" + kRule + "\n" + report_row("Metric", "AST", "Regex") + "\n" + kRule + "\n" +
                               "  Scan time (s) T\n" + report_row("Files indexed", "1", "-") + "\n" +
                               report_row("Symbols extracted", "1", "-") + "\n" +
                               report_row("Edges (imports/refs)", "1", "-") + "\n" +
                               "\n  AST graph:   " + (t / "out/g.json").native() + "\n\n";
  EXPECT_EQ(masked(out.str()), expected);
  EXPECT_NE(out.str().find("0.00\n"), std::string::npos);  // the missing side's time
  EXPECT_EQ(read_file(t / "out/info_graph_regex.json"), "earlier");
  // The AST graph file was written and carries the ast_mode key.
  EXPECT_NE(read_file(t / "out/g.json").find("\"ast_mode\": "), std::string::npos);
}

TEST(AstCompare, AParseGivenUpIsReportedBeforeTheTable) {
  // The regex fallbacks switched off: a file given up has no symbols. The
  // line names the bound the parse passed.
  TempDir t;
  // A long run of quotes after the function keeps the parser busy long enough to pass each small
  // bound below.
  write_file(t / "proj/a.ts", "export function alpha() {}\n" + std::string(3000, '\''));
  struct Case {
    ParseBudget budget;
    const char* bound;
  };
  // 1 << 16 bytes is 65536 / 1048576 = 0.0625 MiB and 1 << 20 bytes is 1 MiB, which is where the
  // expected bound text comes from.
  for (const Case& c : {Case{{1, 10'000, nullptr}, "after 1e-06 s of CPU time"},
                        Case{{0, 10'000, nullptr, 1 << 16, 0}, "past 0.0625 MiB of memory"},
                        Case{{0, 10'000, nullptr, 0, 1 << 20}, "past 1 MiB of allocations"}}) {
    SCOPED_TRACE(c.bound);
    // load_grammars("regex") switches the regex fallbacks off, so even a.ts is reported with "no
    // symbols".
    Grammars g = load_grammars("regex");
    g.parse_budget = c.budget;
    std::ostringstream out;
    compare(t / "proj", (t / "g.json").native(), (t / "r.json").native(), nullptr, g, out);
    const std::string report = out.str();
    const std::string head = "\n" + kDouble + "\n  Comparing AST vs Regex on: proj\n" + kDouble + "\n" +
                             "  [warn] a.ts: parse given up " + c.bound +
                             ", no symbols, imports from the regex fallback\n  [warn] Original scanweave not found";
    // Only the head is compared: the warning must come right after the title block and before the
    // missing-regex warning and the table.
    EXPECT_EQ(report.substr(0, head.size()), head);
  }
}

// 10'000'000 µs gives "10 s", 96 << 20 bytes "96 MiB", and 1 << 19 bytes "0.5 MiB". Both a Go file
// and a set with regex_available false get "no symbols".
TEST(AstCompare, TheWarningNamesTheBoundTheParsePassed) {
  Grammars g = load_grammars("");
  g.parse_budget.cpu_micros = 10'000'000;
  g.parse_budget.memory_bytes = std::size_t(96) << 20;
  g.parse_budget.work_bytes = std::uint64_t(1) << 19;
  Grammars no_regex = g;
  no_regex.regex_available = false;
  struct Case {
    const Grammars* grammars;
    const char* file;
    GiveUp why;
    const char* line;
  };
  for (const Case& c : {
           Case{&g, "a.ts", GiveUp::cpu,
                "[warn] a.ts: parse given up after 10 s of CPU time, symbols and imports from the regex fallback"},
           Case{&g, "a.py", GiveUp::memory,
                "[warn] a.py: parse given up past 96 MiB of memory, symbols and imports from the regex fallback"},
           Case{&g, "a.js", GiveUp::work,
                "[warn] a.js: parse given up past 0.5 MiB of allocations, symbols and imports from the regex "
                "fallback"},
           Case{&g, "b.go", GiveUp::memory,
                "[warn] b.go: parse given up past 96 MiB of memory, no symbols, imports from the regex fallback"},
           Case{&no_regex, "a.ts", GiveUp::work,
                "[warn] a.ts: parse given up past 0.5 MiB of allocations, no symbols, imports from the regex "
                "fallback"},
       }) {
    EXPECT_EQ(abandoned_parse_warning(*c.grammars, c.file, c.why), c.line);
  }
}

TEST(AstCompare, BreakdownAndOneSidedSymbols) {
  TempDir t;
  write_file(t / "proj/a.ts", "export function alpha() {}\nexport function useThing() {}\n");
  // The regex side returns a hand-built graph: one file node and three "model" symbols, one name
  // holding a quote and one a control byte, and no edges.
  const RegexScan regex = [](const fs::path& root) {
    scanweave::InfoGraph g;
    g.root = root.native();
    g.nodes.push_back({"a.ts", "file", "a.ts", ".ts", 1, {}});
    for (const char* name : {"alpha", "it's", "\x1b[2Jboom"}) {
      scanweave::Node n{std::string("a.ts::") + name, "symbol", "a.ts", ".ts", 1, {}};
      n.symbol_type = "model";
      g.nodes.push_back(n);
      ++g.symbol_count;
    }
    return g;
  };
  std::ostringstream out;
  // The AST side finds alpha and useThing. alpha is on both sides, so only useThing is AST-only,
  // while the regex side has two ids of its own.
  compare(t / "proj", (t / "g.json").native(), (t / "r.json").native(), &regex, all_grammars(), out);
  const std::string report = masked(out.str());
  // Type rows come sorted: hook, model, use_case. The AST side has one hook and one use_case, and
  // the regex side three models. The control byte shows as \x1b and sorts first, and it's is
  // wrapped in double quotes.
  const std::string expected_tail =
      report_row("Files indexed", "1", "1") + "\n" + report_row("Symbols extracted", "2", "3") + "\n" +
      report_row("Edges (imports/refs)", "2", "0") + "\n\n  Symbol breakdown:\n" +
      report_row("Type", "AST", "Regex") + "\n  " + kRule.substr(0, 55 * 3) + "\n" +
      report_row("hook", "1", "0") + "\n" + report_row("model", "0", "3") + "\n" +
      report_row("use_case", "1", "0") + "\n\n" +
      "  Symbols found ONLY by AST (1 total): ['a.ts::useThing']\n"
      "  Symbols found ONLY by Regex (2 total): ['a.ts::\\x1b[2Jboom', \"a.ts::it's\"]\n"
      "\n  AST graph:   " + (t / "g.json").native() + "\n  Regex graph: " + (t / "r.json").native() + "\n\n";
  // Guards the substr below, which would throw if the report were shorter than the expected tail.
  ASSERT_GE(report.size(), expected_tail.size());
  EXPECT_EQ(report.substr(report.size() - expected_tail.size()), expected_tail) << report;
  // The regex graph is written with the ids the regex scan returned.
  EXPECT_NE(read_file(t / "r.json").find("\"a.ts::alpha\""), std::string::npos);
}

// The cases cover the quote choice, backslash escapes, C0 and C1 controls, a direction-changing
// format character, multibyte text passed through, and an invalid byte replaced by U+FFFD.
TEST(AstCompare, QuotedIdsAndRows) {
  const struct {
    const char* id;
    const char* quoted;
  } cases[] = {
      {"a.ts::x", "'a.ts::x'"},
      {"it's", "\"it's\""},
      {"it's \"q\"", "'it\\'s \"q\"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"t\tn\nr\r", "'t\\tn\\nr\\r'"},
      {"\x1b]0;title\x07", "'\\x1b]0;title\\x07'"},
      {"\xC2\x9b" "31m", "'\\x9b31m'"},               // C1 control
      {"evil\xE2\x80\xAE" "txt", "'evil\\u202etxt'"},  // right-to-left override
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"bad\xFF", "'bad\xEF\xBF\xBD'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_id(c.id), c.quoted) << c.id;
  EXPECT_EQ(printable("dir\x1b[31m"), "dir\\x1b[31m");
  // é is two bytes but one code point, so 34 spaces pad it to 35. "1" gets nine leading spaces and
  // "22" eight.
  EXPECT_EQ(report_row("\xC3\xA9", "1", "22"), "  \xC3\xA9" + std::string(34, ' ') + " " +
                                                   std::string(9, ' ') + "1 " + std::string(8, ' ') + "22");
  // Nothing is cut: a long label widens its row.
  EXPECT_EQ(report_row(std::string(40, 'x'), "12345678901", "1"),
            "  " + std::string(40, 'x') + " 12345678901 " + std::string(9, ' ') + "1");
}

}  // namespace
}  // namespace quorvel::scanweave_ast
