// End to end: `scanweave` over a tree with one file per extension served by
// the Python, PHP, Ruby, Java/Kotlin/Scala, Dart, Go and Rust extractors. The
// tree is written by the test so that its CR LF file and byte-order mark
// reach the scan exactly as written.
#include <gtest/gtest.h>

#include <algorithm>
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

// File name and exact bytes.
const std::vector<std::pair<std::string, std::string>> kTree = {
    // CR LF: the scan translates line ends, so the route decorator counts.
    {"app.py", "@app.get(ITEMS)\r\ndef items():\r\n    return 1\r\n\r\nclass Item:\r\n    pass\r\n"},
    {"user.php", "<?php\nclass User {\n    public function save() {}\n}\n"},
    {"account.rb", "class Account\n  def balance\n    0\n  end\nend\n"},
    {"Shop.java", "package shop;\npublic class Shop {\n    void reset() {\n    }\n}\n"},
    {"Point.kt", "package geo\n\ndata class Point(val x: Int)\n"},
    {"build.kts", "val v = 1\nobject Build {\n}\n"},
    {"Main.scala", "package a\nobject Main {\n  def apply(x: Int) = x\n}\n"},
    // The byte-order mark stays in the text and hides the column-0 class.
    {"shapes.dart", "\xEF\xBB\xBF" "class Foo {\n  void run() {}\n}\n"},
    {"server.go",
     "package server\n\ntype Config struct {\n}\n\nfunc (s *Server) Start() error {\n\treturn nil\n}\n"
     "type Straße struct{}\n"},
    {"lib.rs", "pub struct Point {\n}\n\npub fn parse() {\n}\n"},
};

// Confidence has no field here because every symbol in this tree is checked for "high".
struct Expected {
  std::string symbol_type;
  std::int64_t line_start, line_end;
  bool exported;
};

// Per file, the symbols in discovery order.
const std::map<std::string, std::vector<std::pair<std::string, Expected>>> kExpected = {
    {"app.py", {{"items", {"api_route", 1, 2, true}}, {"Item", {"model", 4, 5, true}}}},
    {"user.php", {{"save", {"use_case", 2, 2, false}}, {"User", {"model", 1, 3, true}}}},
    {"account.rb", {{"balance", {"use_case", 1, 4, true}}, {"Account", {"model", 0, 4, true}}}},
    {"Shop.java", {{"Shop", {"model", 0, 4, true}}, {"reset", {"use_case", 2, 4, true}}}},
    {"Point.kt", {{"Point", {"model", 0, 2, false}}}},
    {"build.kts", {{"Build", {"model", 0, 2, false}}}},
    {"Main.scala", {{"Main", {"model", 0, 3, false}}, {"apply", {"use_case", 2, 3, true}}}},
    {"shapes.dart", {{"run", {"use_case", 1, 2, true}}}},
    {"server.go",
     {{"Config", {"model", 2, 8, true}}, {"Straße", {"model", 8, 8, true}}, {"Start", {"use_case", 5, 8, true}}}},
    {"lib.rs", {{"parse", {"use_case", 3, 4, true}}, {"Point", {"model", 0, 4, true}}}},
};

// The tree is written into a fresh temporary directory before each scan. Standard output is kept
// so the scan's summary line can be checked.
class SymbolLanguagesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] : kTree) quorvel::e2e::spit(tree_ / name, bytes);
    const auto r = quorvel::e2e::run_program(
        quorvel::e2e::program("scanweave"),
        {"--force-json", "--root", tree_.path().string(), "--out", (out_ / "info_graph.json").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    stdout_ = r.out;
    graph_ = quorvel::json::parse_file(out_ / "info_graph.json");
    index_ = quorvel::json::parse_file(out_ / "symbol_index.json");
  }

  quorvel::e2e::TempDir tree_;
  quorvel::e2e::TempDir out_;
  std::string stdout_;
  Value graph_;
  Value index_;
};

// seen records each file's symbol names in node order, and the end of the test compares them with
// kExpected's order. That order is not always line order: user.php lists save before User.
TEST_F(SymbolLanguagesEndToEnd, EachFileIsFollowedByItsSymbolsInDiscoveryOrder) {
  const auto& nodes = graph_.as_object().at("nodes").as_array();
  std::map<std::string, std::vector<std::string>> seen;  // file -> symbol names in node order
  std::string current_file;
  std::size_t symbols = 0;
  for (const Value& v : nodes) {
    const Object& n = v.as_object();
    if (n.at("kind").as_string() == "file") {
      current_file = n.at("id").as_string();
      continue;
    }
    ++symbols;
    const std::string& id = n.at("id").as_string();
    SCOPED_TRACE(id);
    // 13 fields, the same count as the key list in the other symbols test; only the count is
    // checked here.
    EXPECT_EQ(n.size(), 13u);
    EXPECT_EQ(n.at("path").as_string(), current_file);
    const std::string name = n.at("name").as_string();
    EXPECT_EQ(id, current_file + "::" + name);
    seen[current_file].push_back(name);

    // map::at throws when a file node has no row, for example a symbol node before any file node.
    // Google Test reports the uncaught exception as a failure.
    const auto& rows = kExpected.at(current_file);
    // The first row with this name is used, so names must be unique within one file's rows.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
    ASSERT_NE(row, rows.end()) << "unexpected symbol";
    const Expected& e = row->second;
    EXPECT_EQ(n.at("symbol_type").as_string(), e.symbol_type);
    EXPECT_EQ(n.at("line_start").as_int(), e.line_start);
    EXPECT_EQ(n.at("line_end").as_int(), e.line_end);
    EXPECT_EQ(n.at("size").as_int(), e.line_end - e.line_start + 1);
    EXPECT_EQ(n.at("exported").as_bool(), e.exported);
    EXPECT_EQ(n.at("confidence").as_string(), "high");

    const Value* entry = index_.as_object().find(id);
    ASSERT_NE(entry, nullptr) << "missing from the symbol index";
    // Only the index entry's hash and path are compared with the node. The hash's value for app.py
    // is checked in the next test.
    EXPECT_EQ(entry->as_object().at("body_hash"), n.at("body_hash"));
    EXPECT_EQ(entry->as_object().at("path").as_string(), current_file);
  }
  // seen[file] inserts an empty list for a file that produced no symbol nodes, so such a file
  // fails the comparison instead of throwing.
  for (const auto& [file, rows] : kExpected) {
    std::vector<std::string> want;
    for (const auto& r : rows) want.push_back(r.first);
    EXPECT_EQ(seen[file], want) << file;
  }
  // The scan's own totals must agree with the nodes counted here. With every row present that is
  // 18 symbols, so stdout must contain "Scanned: 10 files, 18 symbols", 10 being the size of
  // kTree.
  EXPECT_EQ(graph_.as_object().at("symbol_count").as_int(), static_cast<std::int64_t>(symbols));
  EXPECT_NE(stdout_.find("Scanned: 10 files, " + std::to_string(symbols) + " symbols"), std::string::npos)
      << stdout_;
}

TEST_F(SymbolLanguagesEndToEnd, ContainsEdgesAndBodyHashesOfTranslatedText) {
  std::size_t contains = 0;
  for (const Value& ev : graph_.as_object().at("edges").as_array())
    contains += ev.as_object().at("rel").as_string() == "contains";
  EXPECT_EQ(contains, index_.as_object().size());
  const Object edge{{"from", "app.py"}, {"to", "app.py::items"}, {"rel", "contains"}};
  std::size_t found = 0;
  // Exact equal edges are counted, so a duplicate of the app.py edge would also fail.
  for (const Value& ev : graph_.as_object().at("edges").as_array()) found += ev == Value(edge);
  EXPECT_EQ(found, 1u);
  // The CR LF file hashes like its LF form.
  EXPECT_EQ(index_.as_object().at("app.py::items").as_object().at("body_hash").as_string(),
            quorvel::md5::short_hex("def items():\n    return 1"));
}

}  // namespace
