/*
 * Tests check_dead_exports on graphs given as JSON text. The cases fix which exported symbols
 * count as dead and how results are ordered and cut at fifty. They also check how edge targets
 * compare with symbol ids, and that malformed graphs raise AuditError.
 */
#include <gtest/gtest.h>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::graph;
using testing::line;

// Renders the check's result for a graph as one line of JSON text for whole-report comparison.
std::string dead(std::string_view g) { return line(check_dead_exports(graph(g))); }

TEST(DeadExports, ReportsExportedCodeSymbolsThatNothingImportsOrReferences) {
  // exported counts when truthy (true, 1, "yes") and not when false. Only rel "imports" or
  // "references", spelled exactly, marks a target as used, so "requires" and "Imports" leave req
  // and dead reported. Kind "Symbol", a .TS or .h file and a missing file are skipped. A null name
  // stays null, a missing line_start gives 0 and a missing symbol_type gives "".
  const std::string g = R"({"nodes": [
    {"kind": "symbol", "id": "a.ts::used", "file": "a.ts", "name": "used", "exported": true, "line_start": 3},
    {"kind": "symbol", "id": "a.ts::ref", "file": "a.ts", "name": "ref", "exported": 1},
    {"kind": "symbol", "id": "a.ts::dead", "file": "a.ts", "name": "dead", "exported": "yes", "line_start": 41,
     "symbol_type": "utility"},
    {"kind": "symbol", "id": "a.ts::contained", "file": "a.ts", "exported": true, "line_start": 0, "name": null},
    {"kind": "symbol", "id": "a.ts::req", "file": "a.ts", "name": "req", "exported": true},
    {"kind": "symbol", "id": "a.ts::private", "file": "a.ts", "exported": false},
    {"kind": "Symbol", "id": "a.ts::kind", "file": "a.ts", "exported": true},
    {"kind": "symbol", "id": "a.TS::f", "file": "a.TS", "exported": true},
    {"kind": "symbol", "id": "h::f", "file": "lib/util.h", "exported": true},
    {"kind": "symbol", "id": "nofile::f", "exported": true}],
   "edges": [{"from": "b.ts", "to": "a.ts::used", "rel": "imports"},
             {"from": "b.ts", "to": "a.ts::ref", "rel": "references"},
             {"from": "a.ts", "to": "a.ts::contained", "rel": "contains"},
             {"from": "b.ts", "to": "a.ts::req", "rel": "requires"},
             {"from": "b.ts", "to": "a.ts::dead", "rel": "Imports"}]})";
  // "contains" is every symbol's edge from its own file, so it is no use.
  EXPECT_EQ(dead(g),
            R"([{"file": "a.ts", "symbol": "dead", "line": 41, "type": "utility"}, )"
            R"({"file": "a.ts", "symbol": null, "line": 0, "type": ""}, )"
            R"({"file": "a.ts", "symbol": "req", "line": 0, "type": ""}])");
}

TEST(DeadExports, SortedByFileStablyAndCutAtFifty) {
  std::string nodes;
  for (int i = 0; i < 60; ++i) {
    const std::string file = i % 2 ? "b.ts" : "B.ts";
    if (!nodes.empty()) nodes += ",";
    nodes += R"({"kind": "symbol", "exported": true, "id": ")" + std::to_string(i) + R"(", "file": ")" + file +
             R"(", "line_start": )" + std::to_string(100 - i) + "}";
  }
  const json::Array found = check_dead_exports(graph(R"({"nodes": [)" + nodes + "]}"));
  ASSERT_EQ(found.size(), 50u);
  // Upper case sorts first; within a file graph order holds although lines fall.
  EXPECT_EQ(line(found[0]), R"({"file": "B.ts", "symbol": "", "line": 100, "type": ""})");
  EXPECT_EQ(line(found[29]), R"({"file": "B.ts", "symbol": "", "line": 42, "type": ""})");
  EXPECT_EQ(line(found[30]), R"({"file": "b.ts", "symbol": "", "line": 99, "type": ""})");
  EXPECT_EQ(line(found[49]), R"({"file": "b.ts", "symbol": "", "line": 61, "type": ""})");
}

TEST(DeadExports, EdgeTargetsAndIdsCompareAsValues) {
  // A qualifying edge without "to" uses the empty id; 1 and 1.0 are one id.
  EXPECT_EQ(dead(R"({"nodes": [{"kind": "symbol", "id": "", "file": "a.ts", "exported": true},
                               {"kind": "symbol", "id": 1.0, "file": "a.ts", "exported": true}],
                     "edges": [{"rel": "imports"}, {"rel": "references", "to": 1}]})"),
            "[]");
  // With no nodes nothing is reported.
  EXPECT_EQ(dead(R"({"edges": []})"), "[]");
  // With no edges an exported code symbol is dead; .py counts as code.
  EXPECT_EQ(dead(R"({"nodes": [{"kind": "symbol", "id": "x", "file": "a.py", "exported": true}]})"),
            R"([{"file": "a.py", "symbol": "", "line": 0, "type": ""}])");
}

TEST(DeadExports, MalformedGraphsAreErrors) {
  // Malformed inputs: a symbol without an id, a file that is a number or null, an id that is a
  // list, an edge target that is a map, nodes given as a map, and a node that is not a map.
  const char* const bad[] = {
      R"({"nodes": [{"kind": "symbol", "exported": true, "file": "a.ts"}]})",  // no id
      R"({"nodes": [{"kind": "symbol", "exported": true, "id": "x", "file": 3}]})",
      R"({"nodes": [{"kind": "symbol", "exported": true, "id": "x", "file": null}]})",
      R"({"nodes": [{"kind": "symbol", "exported": true, "id": ["x"], "file": "a.ts"}]})",
      R"({"edges": [{"rel": "imports", "to": {"a": 1}}]})",
      R"({"nodes": {}})",
      R"({"nodes": [1]})",
  };
  // Each graph must throw AuditError rather than return a result.
  for (const char* g : bad) EXPECT_THROW(check_dead_exports(graph(g)), AuditError) << g;
}

}  // namespace
}  // namespace quorvel::audit
