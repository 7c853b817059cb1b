// End to end: `scanweave` over a tree with one file per extension served by
// the TypeScript, C#, C/C++ and Swift extractors writes their symbol nodes,
// one "contains" edge per symbol and one symbol-index entry per symbol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"
#include "quorvel/common/md5.h"

namespace {

namespace fs = std::filesystem;
using quorvel::json::Object;
using quorvel::json::Value;

// One row of the table the scan must reproduce: the symbol node's id, its type, its first and last
// line as the scan numbers them (both inclusive, since size is checked as their difference plus
// one), whether it is exported and its confidence.
struct Expected {
  std::string id, symbol_type;
  std::int64_t line_start, line_end;
  bool exported;
  std::string confidence;
};

// Keyed by id: the walk decides the order of the files, not this test.
const std::map<std::string, Expected>& expected_symbols() {
  // The table is built once, on the first call. emplace keeps the first row for an id, so two rows
  // with the same id would silently shrink the expected count that the totals below are checked
  // against.
  static const std::map<std::string, Expected> rows = [] {
    const std::vector<Expected> list = {
        {"route.ts::GET", "api_route", 0, 2, true, "high"},
        {"button.tsx::Button", "use_case", 0, 2, true, "medium"},
        {"format.js::format", "utility", 0, 2, false, "medium"},
        {"hook.jsx::useThing", "hook", 0, 2, true, "high"},
        {"Greeter.cs::Greeter", "model", 0, 2, true, "high"},
        {"Greeter.cs::Hello", "use_case", 1, 2, true, "high"},
        {"add.c::add", "use_case", 1, 4, true, "high"},  // from the blank line above
        {"engine.cpp::app", "utility", 0, 3, true, "high"},
        {"engine.cpp::Engine", "model", 1, 3, true, "high"},
        {"point.h::Point", "model", 0, 2, true, "high"},
        {"mode.hpp::Mode", "model", 0, 0, true, "high"},
        {"Store.swift::Store", "model", 0, 3, true, "high"},
        {"Store.swift::helper", "use_case", 2, 3, false, "high"},
    };
    std::map<std::string, Expected> m;
    for (const auto& e : list) m.emplace(e.id, e);
    return m;
  }();
  return rows;
}

// SetUp scans the checked-in tree once for each test. Its ASSERT stops the test before parsing
// when scanweave fails, and it prints the program's output.
class SymbolsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root =
        fs::path(QUORVEL_SOURCE_DIR) / "tests/cases/symbols/one_per_extension";
    const auto r = quorvel::e2e::run_program(
        quorvel::e2e::program("scanweave"),
        {"--force-json", "--root", root.string(), "--out", (out_ / "info_graph.json").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The index is not named on the command line; the test expects the scan to write
    // symbol_index.json in the same directory as the --out graph.
    graph_ = quorvel::json::parse_file(out_ / "info_graph.json");
    index_ = quorvel::json::parse_file(out_ / "symbol_index.json");
  }

  // Each test gets a fresh fixture, so the output directory never holds files from an earlier
  // test.
  quorvel::e2e::TempDir out_;
  Value graph_;
  Value index_;
};

TEST_F(SymbolsEndToEnd, WritesSymbolNodesEdgesAndIndexEntries) {
  const auto& nodes = graph_.as_object().at("nodes").as_array();
  const auto& edges = graph_.as_object().at("edges").as_array();
  const auto& index = index_.as_object();
  const std::vector<std::string> symbol_keys = {
      "id", "kind", "path", "ext", "size", "keywords", "symbol_type",
      "name", "line_start", "line_end", "body_hash", "confidence", "exported"};

  std::size_t found = 0;
  std::string current_file;
  // Nodes are walked in order while the latest file node is remembered; each symbol node is
  // checked against that file.
  for (const Value& v : nodes) {
    const Object& n = v.as_object();
    const std::string& id = n.at("id").as_string();
    if (n.at("kind").as_string() == "file") {
      current_file = id;
      continue;
    }
    SCOPED_TRACE(id);
    std::vector<std::string> keys;
    for (const auto& item : n) keys.push_back(item.first);
    // The keys are compared as a list, so the node's fields must come out in exactly this
    // sequence, in the order Object iterates them.
    EXPECT_EQ(keys, symbol_keys);
    // Every symbol node follows its own file's node.
    EXPECT_EQ(n.at("path").as_string(), current_file);
    // The id must begin with the file name and "::". For "add.c::add", the first 7 characters must
    // be "add.c::".
    EXPECT_EQ(id.substr(0, current_file.size() + 2), current_file + "::");
    const auto it = expected_symbols().find(id);
    // This ASSERT ends the test at the first unlisted symbol, so the lines below never dereference
    // the end iterator.
    ASSERT_NE(it, expected_symbols().end()) << "unexpected symbol";
    const Expected& e = it->second;
    ++found;
    EXPECT_EQ(n.at("symbol_type").as_string(), e.symbol_type);
    EXPECT_EQ(n.at("line_start").as_int(), e.line_start);
    EXPECT_EQ(n.at("line_end").as_int(), e.line_end);
    // The inclusive line count: add.c's rows 1 to 4 give a size of 4.
    EXPECT_EQ(n.at("size").as_int(), e.line_end - e.line_start + 1);
    EXPECT_EQ(n.at("exported").as_bool(), e.exported);
    EXPECT_EQ(n.at("confidence").as_string(), e.confidence);
    // The extension keeps its dot, as std::filesystem gives it; for example, ".tsx" for
    // button.tsx.
    EXPECT_EQ(n.at("ext").as_string(), fs::path(current_file).extension().string());

    Object edge{{"from", current_file}, {"to", id}, {"rel", "contains"}};
    std::size_t edge_count = 0;
    // Equal edges are counted rather than searched for, so a duplicated "contains" edge fails as
    // surely as a missing one.
    for (const Value& ev : edges) edge_count += ev == Value(edge);
    EXPECT_EQ(edge_count, 1u);

    const Value* entry = index.find(id);
    ASSERT_NE(entry, nullptr) << "missing from the symbol index";
    // body_hash is taken from the node itself, so this only ties the index entry to the node; the
    // hash's value is checked in BodyHashCoversTheSymbolLines.
    EXPECT_EQ(*entry, Value(Object{{"line_start", e.line_start},
                                   {"line_end", e.line_end},
                                   {"body_hash", n.at("body_hash")},
                                   {"confidence", e.confidence},
                                   {"path", current_file}}));
  }
  // Three totals must all match the table: the matched nodes, the index entries and the graph's
  // own symbol_count.
  EXPECT_EQ(found, expected_symbols().size());
  EXPECT_EQ(index.size(), expected_symbols().size());
  EXPECT_EQ(graph_.as_object().at("symbol_count").as_int(),
            static_cast<std::int64_t>(expected_symbols().size()));
}

TEST_F(SymbolsEndToEnd, BodyHashCoversTheSymbolLines) {
  const auto& index = index_.as_object();
  EXPECT_EQ(index.at("route.ts::GET").as_object().at("body_hash").as_string(),
            quorvel::md5::short_hex("export async function GET(req) {\n  return 1;\n}"));
  // C/C++ windows run 50 lines or to the end of the file.
  EXPECT_EQ(index.at("add.c::add").as_object().at("body_hash").as_string(),
            quorvel::md5::short_hex("\nint add(int a, int b) {\n  return a + b;\n}"));
}

}  // namespace
