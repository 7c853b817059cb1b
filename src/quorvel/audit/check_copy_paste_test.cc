/*
 * Tests check_copy_paste by feeding it node graphs built from JSON fragments and checking the
 * groups it reports, either as one-line JSON text or field by field. The cases fix which symbol
 * nodes join a group: the same body_hash, a span of at least ten lines and a lower-case code-file
 * suffix. They also fix which node sets a group's lines, how many symbols are listed, and the
 * order and cap of groups. Further cases cover exact arithmetic at the edges of 64-bit and float
 * line numbers, and which malformed values raise AuditError.
 */
#include <gtest/gtest.h>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::graph;
using testing::line;

// Wraps the fragment in a nodes list, runs the check and renders the result with line, so a whole
// report can be compared as one string.
std::string copies(std::string_view nodes) { return line(check_copy_paste(graph(std::string(R"({"nodes": [)") + std::string(nodes) + "]}"))); }

TEST(CopyPaste, GroupsSizeableCodeSymbolsByBodyHash) {
  // Two nodes share one hash, one in a .py file and one in a .ts file; each spans 20 - 5 = 15
  // lines, and the group lists both with their line_start shown as line.
  EXPECT_EQ(copies(R"({"kind": "symbol", "body_hash": "h", "file": "a.py", "name": "f", "line_start": 5, "line_end": 20},
                      {"kind": "symbol", "body_hash": "h", "file": "b.ts", "name": "g", "line_start": 5, "line_end": 20})"),
            R"([{"copies": 2, "lines": 15, "symbols": [{"file": "a.py", "name": "f", "line": 5}, )"
            R"({"file": "b.ts", "name": "g", "line": 5}]}])");
  // One table row: the base node spans 11 - 1 = 10 lines and qualifies on its own, so grouped says
  // whether the other node qualifies too.
  struct Case {
    const char* why;
    const char* other;  // a second node with hash "h" beside a qualifying one
    bool grouped;
  };
  const char* const base = R"({"kind": "symbol", "body_hash": "h", "file": "a.ts", "line_start": 1, "line_end": 11}, )";
  // A span of 9 misses the ten-line floor. A missing line_start counts as 0, so line_end 15 alone
  // spans 15, while a lone line_start 20 does not qualify. A .h file and an upper-case .PY file
  // are not code files. A node with no file, or a file-kind node, is left out. Hash "H" does not
  // match "h".
  const Case cases[] = {
      {"span 9", R"({"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": 1, "line_end": 10})", false},
      {"span 10", R"({"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": 1, "line_end": 11})", true},
      {"only line_end", R"({"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_end": 15})", true},
      {"only line_start", R"({"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": 20})", false},
      {".h file", R"({"kind": "symbol", "body_hash": "h", "file": "lib/util.h", "line_end": 15})", false},
      {".PY file", R"({"kind": "symbol", "body_hash": "h", "file": "Main.PY", "line_end": 15})", false},
      {"no file", R"({"kind": "symbol", "body_hash": "h", "line_end": 15})", false},
      {"file node", R"({"kind": "file", "body_hash": "h", "file": "b.ts", "line_end": 15})", false},
      {"other hash", R"({"kind": "symbol", "body_hash": "H", "file": "b.ts", "line_end": 15})", false},
  };
  for (const Case& c : cases) {
    // The graph holds the base node first, then the case's node.
    const json::Array found = check_copy_paste(graph(std::string(R"({"nodes": [)") + base + c.other + "]}"));
    // One group of two is expected when the other node qualifies and none otherwise; why names the
    // failing case.
    EXPECT_EQ(found.size(), c.grouped ? 1u : 0u) << c.why;
  }
}

TEST(CopyPaste, FirstNodeGivesTheLinesAndFiveSymbolsAreListed) {
  // The first node spans 12 - 0 = 12 lines while the six added after it span 71 - 41 = 30, so
  // lines = 12 shows that the first node in graph order sets it; its null name stays null in the
  // listing.
  std::string nodes = R"({"kind": "symbol", "body_hash": "h", "file": "a.ts", "name": null, "line_start": 0, "line_end": 12})";
  for (int i = 1; i < 7; ++i)
    nodes += R"(, {"kind": "symbol", "body_hash": "h", "file": "a.ts", "name": "n)" + std::to_string(i) +
             R"(", "line_start": 41, "line_end": 71})";
  const json::Array found = check_copy_paste(graph(R"({"nodes": [)" + nodes + "]}"));
  ASSERT_EQ(found.size(), 1u);
  const json::Object& g = found[0].as_object();
  EXPECT_EQ(g.at("copies").as_int(), 7);
  EXPECT_EQ(g.at("lines").as_int(), 12);
  // copies counts all seven nodes, but only the first five are listed.
  ASSERT_EQ(g.at("symbols").as_array().size(), 5u);
  EXPECT_EQ(line(g.at("symbols").as_array()[0]), R"({"file": "a.ts", "name": null, "line": 0})");
  EXPECT_EQ(line(g.at("symbols").as_array()[1]), R"({"file": "a.ts", "name": "n1", "line": 41})");
}

TEST(CopyPaste, LargestProductFirstTiesInFirstMetOrderAtMostTwelve) {
  std::string nodes;
  // Appends n nodes with one hash and only line_end; a missing start counts as 0, so each node's
  // span equals span.
  auto add = [&](const std::string& hash, int span, int n) {
    for (int i = 0; i < n; ++i) {
      if (!nodes.empty()) nodes += ", ";
      nodes += R"({"kind": "symbol", "file": "a.ts", "body_hash": ")" + hash + R"(", "line_end": )" + std::to_string(span) + "}";
    }
  };
  add("x", 30, 2);  // 60
  add("y", 20, 3);  // 60, met later
  // z0 to z10 span 10 to 20 with two copies each, giving products 20 to 40; with x and y there are
  // thirteen groups, one more than the cap.
  for (int i = 0; i < 11; ++i) add("z" + std::to_string(i), 10 + i, 2);  // 20..40
  const json::Array found = check_copy_paste(graph(R"({"nodes": [)" + nodes + "]}"));
  ASSERT_EQ(found.size(), 12u);
  // x and y tie at 60; x was met first and stays ahead.
  EXPECT_EQ(found[0].as_object().at("lines").as_int(), 30);
  EXPECT_EQ(found[1].as_object().at("lines").as_int(), 20);
  EXPECT_EQ(found[2].as_object().at("lines").as_int(), 20);  // z10: 40
  EXPECT_EQ(found[11].as_object().at("lines").as_int(), 11);  // z0 (product 20) dropped
}

TEST(CopyPaste, SpansAndProductsOfExtremeLinesAreExact) {
  // The widest span of 64-bit line numbers is 2^64 - 1: a group, whose
  // lines show the largest integer a report holds.
  EXPECT_EQ(copies(R"({"kind": "symbol", "body_hash": "h", "file": "a.ts", "line_start": -9223372036854775808, "line_end": 9223372036854775807},
                      {"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": -9223372036854775808, "line_end": 9223372036854775807})"),
            R"([{"copies": 2, "lines": 9223372036854775807, "symbols": [{"file": "a.ts", "name": "", "line": -9223372036854775808}, )"
            R"({"file": "b.ts", "name": "", "line": -9223372036854775808}]}])");
  // A span that wraps past the top is not small.
  EXPECT_EQ(check_copy_paste(graph(R"({"nodes": [
      {"kind": "symbol", "body_hash": "h", "file": "a.ts", "line_start": -2, "line_end": 9223372036854775807},
      {"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": -2, "line_end": 9223372036854775807}]})"))
                .size(),
            1u);
  // Products that a double cannot tell apart: 2 x (2^62 + 1) is larger than
  // 2 x 2^62 (as an integer or a float), so the later group sorts first.
  const char* const earlier[] = {R"("line_end": 4611686018427387904)", R"("line_end": 4611686018427387904.0)"};
  // Runs once with x's line_end as the integer 2^62 and once as a float of the same value; y's is
  // always the integer 2^62 + 1.
  for (const char* first : earlier) {
    std::string nodes;
    // Two nodes per hash, x before y, each named after its hash, so y's group is met later.
    for (const auto& [hash, end] : {std::pair<std::string, std::string>{"x", first},
                                    {"y", R"("line_end": 4611686018427387905)"}}) {
      for (int i = 0; i < 2; ++i)
        nodes += std::string(nodes.empty() ? "" : ", ") + R"({"kind": "symbol", "file": "a.ts", "name": ")" + hash +
                 R"(", "body_hash": ")" + hash + R"(", )" + end + "}";
    }
    const json::Array found = check_copy_paste(graph(R"({"nodes": [)" + nodes + "]}"));
    ASSERT_EQ(found.size(), 2u) << first;
    // y's group leads, which only holds if the products were not rounded to the same double.
    EXPECT_EQ(found[0].as_object().at("lines").as_int(), 4611686018427387905) << first;
  }
  // A float product past 64 bits, 2 x 1e19, against an integer one just
  // past them, 2 x (2^62 + 1): the float is the larger, met later or not.
  const char* const wide_int = R"({"kind": "symbol", "file": "a.ts", "body_hash": "i", "line_end": 4611686018427387905})";
  const char* const big_float = R"({"kind": "symbol", "file": "a.ts", "body_hash": "f", "line_end": 1e19})";
  // Runs with the float group met first and with it met second, so the order of meeting cannot
  // decide the result.
  for (const bool float_first : {false, true}) {
    const char* const a = float_first ? big_float : wide_int;
    const char* const b = float_first ? wide_int : big_float;
    const json::Array found =
        check_copy_paste(graph(std::string(R"({"nodes": [)") + a + ", " + a + ", " + b + ", " + b + "]}"));
    ASSERT_EQ(found.size(), 2u) << float_first;
    // The float group's lines render as 1e+19.
    EXPECT_EQ(line(found[0].as_object().at("lines")), "1e+19") << float_first;
  }
}

// With false as 0, a's span is 12.5 and b's is 20 - 1 = 19; the group takes a's 12.5 as its lines
// and reports each raw line_start, false or true, as line.
TEST(CopyPaste, LineArithmeticFollowsValueTruth) {
  // false and "" count as 0, true as 1; floats stay floats.
  EXPECT_EQ(copies(R"({"kind": "symbol", "body_hash": "h", "file": "a.ts", "line_start": false, "line_end": 12.5},
                      {"kind": "symbol", "body_hash": "h", "file": "b.ts", "line_start": true, "line_end": 20})"),
            R"([{"copies": 2, "lines": 12.5, "symbols": [{"file": "a.ts", "name": "", "line": false}, )"
            R"({"file": "b.ts", "name": "", "line": true}]}])");
  const char* const bad[] = {
      R"({"kind": "symbol", "line_start": "3"})",  // span is taken for every symbol
      R"({"kind": "symbol", "line_end": [1]})",
      R"({"kind": "symbol", "body_hash": "h", "line_end": 20, "file": null})",
      R"({"kind": "symbol", "body_hash": ["h"], "line_end": 20, "file": "a.ts"})",
  };
  // Each fragment alone must throw AuditError: a text line_start even on a node with no hash or
  // file, a list line_end, a null file and a list hash.
  for (const char* n : bad) EXPECT_THROW(copies(n), AuditError) << n;
}

}  // namespace
}  // namespace quorvel::audit
