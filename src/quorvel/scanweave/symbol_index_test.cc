// Tests for the symbol index: the exact one-line text, the same bytes from a
// graph in memory and from the store, and repeated ids.
#include "quorvel/scanweave/symbol_index.h"

#include <gtest/gtest.h>

#include "quorvel/scanweave/sqlite_store.h"
#include "quorvel/scanweave/testing_internal.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

Node symbol(std::string id, std::int64_t start, std::string hash) {
  return Node{.id = std::move(id), .kind = "symbol", .path = "caf\xC3\xA9.py", .ext = ".py", .size = 2,
              .keywords = {}, .symbol_type = "utility", .name = "f", .line_start = start,
              .line_end = start + 1, .body_hash = std::move(hash), .confidence = "high", .exported = true};
}

TEST(SymbolIndexTest, OneLineTextIsTheSameFromTheGraphAndFromTheStore) {
  TempDir t;
  InfoGraph g;
  g.nodes.push_back(Node{.id = "caf\xC3\xA9.py", .kind = "file", .path = "caf\xC3\xA9.py", .ext = ".py",
                         .size = 9, .keywords = {}});
  g.nodes.push_back(symbol("caf\xC3\xA9.py::f", 0, "0badf00d"));
  g.nodes.push_back(symbol("caf\xC3\xA9.py::g", 3, "12345678"));
  // A repeated id keeps its first place and takes the later values.
  g.nodes.push_back(symbol("caf\xC3\xA9.py::f", 7, "feedface"));
  const std::string expected =
      R"({"caf\u00e9.py::f": {"line_start": 7, "line_end": 8, "body_hash": "feedface", "confidence": "high", )"
      R"("path": "caf\u00e9.py"}, "caf\u00e9.py::g": {"line_start": 3, "line_end": 4, "body_hash": "12345678", )"
      R"("confidence": "high", "path": "caf\u00e9.py"}})";

  EXPECT_EQ(write_graph_symbol_index(t / "from_graph.json", g), 2u);
  EXPECT_EQ(read_file(t / "from_graph.json"), expected);
  write_symbol_index(t / "built.json", symbol_index(g));
  EXPECT_EQ(read_file(t / "built.json"), expected);

  // The store keeps one row per id, the later write, which goes to the end
  // of the row order.
  {
    auto store = sqlite_init(t / "g.db");
    for (const Node& n : g.nodes) sqlite_insert_node(*store, n);
  }
  EXPECT_EQ(write_symbol_index_from_store(t / "g.db", t / "from_store.json"), 2u);
  EXPECT_EQ(read_file(t / "from_store.json"),
            R"({"caf\u00e9.py::g": {"line_start": 3, "line_end": 4, "body_hash": "12345678", "confidence": "high", )"
            R"("path": "caf\u00e9.py"}, "caf\u00e9.py::f": {"line_start": 7, "line_end": 8, "body_hash": "feedface", )"
            R"("confidence": "high", "path": "caf\u00e9.py"}})");

  InfoGraph empty;
  EXPECT_EQ(write_graph_symbol_index(t / "empty.json", empty), 0u);
  EXPECT_EQ(read_file(t / "empty.json"), "{}");
}

TEST(SymbolIndexTest, StoredValuesOfAnyTypeAreWrittenAsTheStoreHoldsThem) {
  // A store from elsewhere may hold any type in any column; each is written
  // as it is held, and text that is not UTF-8 fails the write.
  TempDir t;
  sqlite_init(t / "g.db");
  {
    Store s(t / "g.db", false);
    s.exec("INSERT INTO nodes (id, kind, line_start, line_end, body_hash, confidence, path) VALUES "
           "('a', 'symbol', NULL, 2.5, 'h', 7, x'6869'),"
           "(NULL, 'symbol', 'x3', -4, NULL, 'low', 'p\"q')");
  }
  EXPECT_EQ(write_symbol_index_from_store(t / "g.db", t / "out.json"), 2u);
  EXPECT_EQ(read_file(t / "out.json"),
            R"({"a": {"line_start": null, "line_end": 2.5, "body_hash": "h", "confidence": "7", "path": "hi"}, )"
            R"("null": {"line_start": "x3", "line_end": -4, "body_hash": null, "confidence": "low", "path": "p\"q"}})");
  {
    Store s(t / "g.db", false);
    s.exec("UPDATE nodes SET path=CAST(x'ff' AS TEXT) WHERE id='a'");
  }
  EXPECT_THROW(write_symbol_index_from_store(t / "g.db", t / "bad.json"), InvalidStoredText);
}

// Many repeats of a few ids, spread over blocks and mixed with file nodes:
// the streamed index equals the document, which keeps each id's first place
// and its last values.
TEST(SymbolIndexTest, ManyRepeatedIdsKeepTheirFirstPlaceAndLastValues) {
  TempDir t;
  InfoGraph g;
  for (int f = 0; f < 20; ++f) {
    std::vector<Node> block{Node{.id = "f" + std::to_string(f), .kind = "file"}};
    for (int s = 0; s < 25; ++s) {
      const int k = (f * 25 + s) * 7 % 40;  // 40 ids, each met about 12 times
      block.push_back(symbol("m.py::s" + std::to_string(k), f * 100 + s, std::to_string(f)));
    }
    g.nodes.append(std::move(block));
  }
  EXPECT_EQ(write_graph_symbol_index(t / "streamed.json", g), 40u);
  write_symbol_index(t / "built.json", symbol_index(g));
  EXPECT_EQ(read_file(t / "streamed.json"), read_file(t / "built.json"));
}

}  // namespace
}  // namespace quorvel::scanweave
