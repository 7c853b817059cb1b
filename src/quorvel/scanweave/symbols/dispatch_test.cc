// Symbol dispatch and symbol nodes: exact extension routing, the record's
// nine keys, and the node and "contains" edge built from each record.
#include <gtest/gtest.h>

#include "quorvel/common/json.h"
#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {
namespace {

// The names are kept in record order, so each row also checks the order in which the extractor
// returns its symbols.
std::vector<std::string> names(const std::vector<SymbolRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.name);
  return out;
}

TEST(ExtractSymbolsForFile, RoutesEveryExtensionExactly) {
  struct ExtensionRow {
    std::string_view ext;
    std::string_view source;
    std::vector<std::string> names;
  };
  const std::vector<ExtensionRow> rows = {
      {".ts", "export function load() {}\n", {"load"}},
      {".tsx", "export function load() {}\n", {"load"}},
      {".js", "export function load() {}\n", {"load"}},
      {".jsx", "export function load() {}\n", {"load"}},
      {".py", "def load():\n  pass\n", {"load"}},
      {".rs", "pub fn load() {}\n", {"load"}},
      {".java", "x\n  public void load() {}\n", {"load"}},
      {".kt", "x\n  public void load() {}\n", {"load"}},
      {".kts", "x\n  public void load() {}\n", {"load"}},
      {".scala", "x\n  public void load() {}\n", {"load"}},
      {".cs", "public class Load {}\n", {"Load"}},
      {".rb", "def load\nend\n", {"load"}},
      {".php", "<?php\n function load() {}\n", {"load"}},
      {".c", "int load(void) {\n}\n", {"load"}},
      {".cpp", "int load(void) {\n}\n", {"load"}},
      {".h", "int load(void) {\n}\n", {"load"}},
      {".hpp", "int load(void) {\n}\n", {"load"}},
      {".dart", "void load() {}\n", {"load"}},
      {".swift", "func load() {}\n", {"load"}},
      {".go", "func load() {}\n", {"load"}},
      // The dispatch does not fold case and knows no other extension.
      {".TS", "export function load() {}\n", {}},
      {".Py", "def load():\n  pass\n", {}},
      {".json", "def load():\n  pass\n", {}},
      {".md", "def load():\n  pass\n", {}},
      {"", "def load():\n  pass\n", {}},
  };
  // Each record's id must be the file id, "::" and the name. This holds for every routed
  // extension, so for example "src/m" and "load" give "src/m::load".
  for (const auto& r : rows) {
    const auto records = extract_symbols_for_file("src/m", r.source, r.ext);
    EXPECT_EQ(names(records), r.names) << r.ext;
    for (const auto& rec : records) EXPECT_EQ(rec.id, "src/m::" + rec.name) << r.ext;
  }
  // A routed extension with empty content still gives no records.
  EXPECT_TRUE(extract_symbols_for_file("src/m", "", ".py").empty());
}

TEST(SymbolRecord, DictHasNineKeysInOrder) {
  // Aggregate order: id, name, symbol_type, line_start, line_end, body_hash, confidence, exported,
  // keywords.
  SymbolRecord r{"a.py::f", "f", "use_case", 3, 12, "0123abcd", "high", true, {"kw"}};
  const json::Object d = r.as_dict();
  std::vector<std::string> keys;
  // The keys are read in the object's own order, so this checks the order in which as_dict inserts
  // them, not only which keys it has.
  for (const auto& [k, v] : d) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "symbol_type", "line_start", "line_end",
                                            "body_hash", "confidence", "exported", "keywords"}));
  EXPECT_EQ(d.at("line_end").as_int(), 12);
  EXPECT_TRUE(d.at("exported").as_bool());
  EXPECT_EQ(d.at("keywords").as_array().size(), 1u);
}

// The lists start with one file node and one "imports" edge. The appended node and edge for each
// record must go after them, at indices 1 and 2, leaving the earlier entries in place.
TEST(AppendSymbolNodes, OneNodeAndOneContainsEdgePerRecord) {
  std::vector<Node> nodes(1);
  nodes[0].id = "src/app.ts";
  nodes[0].kind = "file";
  std::vector<Edge> edges = {{"src/app.ts", "react", "imports"}};
  const std::vector<SymbolRecord> records = {
      {"src/app.ts::main", "main", "use_case", 3, 12, "0123abcd", "medium", true, {"main"}},
      {"src/app.ts::Box", "Box", "model", 10, 10, "89abcdef", "high", false, {}},
  };
  // The records are passed as a const lvalue to a parameter taken by value, so append_symbol_nodes
  // moves fields out of its own copy and `records` here is left as it was.
  append_symbol_nodes("src/app.ts", ".ts", records, nodes, edges);
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(edges.size(), 3u);
  const Node& n = nodes[1];
  EXPECT_EQ(n.id, "src/app.ts::main");
  EXPECT_EQ(n.kind, "symbol");
  EXPECT_EQ(n.path, "src/app.ts");
  EXPECT_EQ(n.ext, ".ts");
  // The size is line_end - line_start + 1, which gives 12 - 3 + 1 = 10 for main, and 10 - 10 + 1 =
  // 1 for Box (checked below).
  EXPECT_EQ(n.size, 10);
  EXPECT_EQ(n.keywords, std::vector<std::string>{"main"});
  EXPECT_EQ(n.symbol_type, "use_case");
  EXPECT_EQ(n.name, "main");
  EXPECT_EQ(n.line_start, 3);
  EXPECT_EQ(n.line_end, 12);
  EXPECT_EQ(n.body_hash, "0123abcd");
  EXPECT_EQ(n.confidence, "medium");
  EXPECT_TRUE(n.exported);
  // Fields that append_symbol_nodes never sets keep their defaults.
  EXPECT_TRUE(n.content.empty() && n.summary.empty() && n.file_hash.empty());
  EXPECT_EQ(nodes[2].size, 1);
  // Each edge goes from the file id to the symbol id with kind "contains", in record order, after
  // the existing edge.
  EXPECT_EQ(edges[1], (Edge{"src/app.ts", "src/app.ts::main", "contains"}));
  EXPECT_EQ(edges[2], (Edge{"src/app.ts", "src/app.ts::Box", "contains"}));

  // An empty record list appends nothing to either list.
  append_symbol_nodes("src/app.ts", ".ts", {}, nodes, edges);
  EXPECT_EQ(nodes.size(), 3u);
  EXPECT_EQ(edges.size(), 3u);
}

}  // namespace
}  // namespace quorvel::scanweave
