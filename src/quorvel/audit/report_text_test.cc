/*
 * Checks the text report line by line: the escapes colored() adds, the exact thirteen lines of a
 * clean result, the entry caps and overflow lines of each finding section, the colour bands of the
 * coverage figure, and the AuditError raised for keys a shown line needs. Graphs come either from
 * testing::graph over JSON text or from an empty Object, which counts no nodes.
 */
#include "quorvel/audit/report_text.h"

#include <gtest/gtest.h>

#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {
namespace {

using testing::graph;

// The report starts with a line feed, so the first piece is "". This is why the expected lists
// begin with an empty line.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  for (auto v : quorvel::text::split(s, "\n")) out.emplace_back(v);
  return out;
}

// Must match sep() in the report exactly: 52 copies of U+2501.
const std::string kSep = [] {
  std::string s;
  for (int i = 0; i < 52; ++i) s += "\u2501";
  return s;
}();

TEST(Colored, WrapsKnownCodesAndAlwaysResets) {
  EXPECT_EQ(colored("orange", "x", true), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(colored("red", "x", true), "\x1b[91mx\x1b[0m");
  // An unknown name adds no prefix, but the reset is still appended.
  EXPECT_EQ(colored("mauve", "x", true), "x\x1b[0m");
  EXPECT_EQ(colored("mauve", "x", false), "x");
}

TEST(FormatReport, CleanResultIsThirteenPlainLines) {
  // Only "a.ts" has a code suffix, so the code-file count is 1. "Symbol" fails the exact "symbol"
  // test, so the symbol count is 1 too.
  const json::Value g = graph(R"({"nodes": [{"kind": "file", "id": "a.ts"}, {"kind": "file", "id": "b.md"},
                                            {"kind": "symbol"}, {"kind": "Symbol"}]})");
  const json::Object r{{"debt_score", 0},
                       {"test_coverage", json::Object{{"total_code_files", 1}, {"tested_files", 1},
                                                       {"coverage_pct", 100}, {"untested", json::Array{}}}}};
  const std::string text = format_report("/home/u/shop", g, r, false);
  EXPECT_EQ(text.front(), '\n');
  // With an empty "untested" list and no findings, there are no section lines and no roadmap. The
  // second rule belongs to the footer.
  EXPECT_EQ(lines_of(text), (std::vector<std::string>{
                                "", "Quorvel Audit \u2014 shop", kSep, "", "OVERVIEW",
                                "  Code files: 1   Symbols: 1", "  Vexlo debt:  0/100  (LOW)", "",
                                "TEST COVERAGE", "  100%  (1/1 source files covered)", "", kSep,
                                "  Run  ferc audit /path --fix  to launch Zoruro with this context pre-loaded."}));
}

TEST(FormatReport, SectionsCapsAndOverflowLines) {
  json::Array dead, todos, cycles;
  for (int i = 0; i < 6; ++i)
    dead.push_back(json::Object{{"file", "d.ts"}, {"symbol", "s" + std::to_string(i)}, {"line", i}, {"type", ""}});
  for (int i = 0; i < 5; ++i)
    todos.push_back(json::Object{{"file", "t.py"}, {"line", i + 1}, {"text", "TODO " + std::string(95, 'x')}});
  for (int i = 0; i < 7; ++i) cycles.push_back(json::Array{"a", "b", "c", "d", "e", "f"});
  json::Object r{
      {"dead_exports", dead},
      {"circular_deps", cycles},
      {"copy_paste", json::Array{json::Object{
                         {"copies", 3}, {"lines", 15.0},
                         {"symbols", json::Array{json::Object{{"file", "src/x/a.ts"}, {"name", "f"}},
                                                 json::Object{{"file", "b.ts"}, {"name", nullptr}},
                                                 json::Object{{"file", "c.ts"}, {"name", "h"}}}}}}},
      {"db_in_routes", json::Array{json::Object{{"file", "routes/u.ts"}, {"count", 9}, {"lines", json::Array{1, 4, 7, 9}}}}},
      {"todos", todos},
      {"missing_error_handling", json::Array{json::Object{{"file", "api.ts"}, {"symbol", "load"}, {"line", 3}}}},
      {"debt_score", 61},
  };
  // With no "test_coverage", the defaults give "?%" and "0/0". Among the six dead exports, only s0
  // to s4 are listed, and the rest becomes "... and 1 more".
  const std::vector<std::string> L = lines_of(format_report("/p", json::Object{}, r, false));
  auto has = [&](const std::string& s) { return std::find(L.begin(), L.end(), s) != L.end(); };
  EXPECT_TRUE(has("  Code files: 0   Symbols: 0"));
  EXPECT_TRUE(has("  Vexlo debt:  61/100  (HIGH)"));
  EXPECT_TRUE(has("  ?%  (0/0 source files covered)"));
  EXPECT_TRUE(has("DEAD EXPORTS  (6 symbols)"));
  EXPECT_TRUE(has("  \u00b7 d.ts:4  s4"));
  EXPECT_FALSE(has("  \u00b7 d.ts:5  s5"));
  EXPECT_TRUE(has("  ... and 1 more"));
  EXPECT_TRUE(has("CIRCULAR DEPS  (7 cycle(s))"));
  // Seven cycles but only three lines, each cut to its first four ids. This section has no
  // overflow line.
  EXPECT_EQ(std::count(L.begin(), L.end(), "  \u00b7 a \u2192 b \u2192 c \u2192 d"), 3);
  // Only the first two of three copies appear. "src/x/a.ts" loses its directories, a null name
  // prints as "None", and 15.0 keeps its decimal.
  EXPECT_TRUE(has("  \u00b7 3\u00d7 duplicate, 15.0 lines \u2014 a.ts::f  /  b.ts::None"));
  EXPECT_TRUE(has("  \u00b7 routes/u.ts  (9 calls, lines 1, 4, 7)"));
  EXPECT_TRUE(has("TODO / FIXME  (5)"));
  EXPECT_TRUE(has("  \u00b7 t.py:4  TODO " + std::string(65, 'x')));  // 70 code points
  EXPECT_TRUE(has("  \u00b7 api.ts:3  load()"));
  EXPECT_TRUE(has("  Week 1:  Add tests to largest untested modules") == false);  // no coverage: 100
  EXPECT_TRUE(has("  Week 3:  Remove 6 dead exports"));
  EXPECT_TRUE(has("           Why: Dead code increases bundle size and confuses readers"));
  EXPECT_TRUE(has("           \u2192 d.ts"));
  // One rule each from the overview, the roadmap and the footer.
  EXPECT_EQ(std::count(L.begin(), L.end(), kSep), 3);
}

TEST(FormatReport, ColourOnlyWhenAsked) {
  const json::Object r{{"debt_score", 35}, {"test_coverage", json::Object{{"coverage_pct", 70}}}};
  EXPECT_EQ(format_report("/p", json::Object{}, r, false).find('\x1b'), std::string::npos);
  const std::string text = format_report("/p", json::Object{}, r, true);
  EXPECT_NE(text.find("\x1b[93m35/100  (MEDIUM)\x1b[0m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[92m70%\x1b[0m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[1mOVERVIEW\x1b[0m"), std::string::npos);
  // The bands are 70 and up green (92), 40 to 69 yellow (93), and below 40 red (91). 70.0 is not
  // an int, so coverage_color gives red.
  const std::pair<json::Value, const char*> bands[] = {
      {70, "92"}, {69, "93"}, {40, "93"}, {39, "91"}, {70.0, "91"}};
  for (const auto& [pct, code] : bands) {
    const json::Object rr{{"debt_score", 0}, {"test_coverage", json::Object{{"coverage_pct", pct}}}};
    const std::string t = format_report("/p", json::Object{}, rr, true);
    EXPECT_NE(t.find("  \x1b[" + std::string(code) + "m" + plain_text(pct) + "%"), std::string::npos) << code;
  }
  // Without a coverage figure the default "?" is red.
  EXPECT_NE(format_report("/p", json::Object{}, json::Object{{"debt_score", 0}}, true).find("  \x1b[91m?%\x1b[0m"),
            std::string::npos);
}

TEST(FormatReport, MissingKeysOfShownEntriesAreErrors) {
  // The empty result has no "debt_score", so required() throws.
  EXPECT_THROW(format_report("/p", json::Object{}, json::Object{}, false), AuditError);
  const json::Object r{{"debt_score", 0}, {"todos", json::Array{json::Object{{"file", "a"}, {"line", 1}}}}};
  EXPECT_THROW(format_report("/p", json::Object{}, r, false), AuditError);
  // This file node has no "id". count_nodes runs before the score is read, so the missing id is
  // the error raised.
  EXPECT_THROW(format_report("/p", graph(R"({"nodes": [{"kind": "file"}]})"), json::Object{{"debt_score", 0}}, false),
               AuditError);
}

}  // namespace
}  // namespace quorvel::audit
