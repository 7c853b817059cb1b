// Tests for the SQLite graph store: schema, row forms, keyword text and the
// all-or-nothing read of previous file nodes.
#include "quorvel/scanweave/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "quorvel/scanweave/sqlite_testing_internal.h"
#include "quorvel/scanweave/testing_internal.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using testing::query;

// Builds a file node whose path equals its id, with fixed size, content, summary and hash, so only
// the id and keywords vary and each expected row can be written out in full.
Node file_node(const std::string& id, std::vector<std::string> keywords = {}) {
  return Node{.id = id, .kind = "file", .path = id, .ext = ".py", .size = 42, .keywords = std::move(keywords),
              .content = "text", .summary = "sum", .file_hash = "abcd1234"};
}

TEST(SqliteStoreTest, InitCreatesSchemaOnceAndKeepsRows) {
  TempDir t;
  const fs::path db = t / "info_graph.db";
  {
    auto store = sqlite_init(db);
    sqlite_insert_node(*store, file_node("a.py"));
  }
  // The two sqlite_autoindex entries come from the TEXT PRIMARY KEY of nodes and meta; edges has
  // no key, so it gets none beyond its two named indexes.
  EXPECT_EQ(query(db, "SELECT type, name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"table|edges", "index|idx_edges_dst", "index|idx_edges_src",
                                      "index|idx_nodes_ext", "index|idx_nodes_kind", "index|idx_nodes_path",
                                      "table|meta", "table|nodes", "index|sqlite_autoindex_meta_1",
                                      "index|sqlite_autoindex_nodes_1"}));
  // query opens a connection of its own, and WAL mode is kept in the file itself, so that new
  // connection still reports it.
  EXPECT_EQ(query(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  { auto again = sqlite_init(db); }
  // The node was inserted outside any Transaction, so autocommit kept it, and the second
  // sqlite_init leaves it in place because every schema statement is IF NOT EXISTS.
  EXPECT_EQ(query(db, "SELECT id FROM nodes"), std::vector<std::string>{"a.py"});
  // A path whose directories do not exist makes sqlite_init throw StoreError rather than produce a
  // store.
  EXPECT_THROW(sqlite_init(t / "no/such/dir/x.db"), StoreError);
  write_file(t / "not_a_db", std::string(4096, 'x'));
  // Four KiB of 'x' is not a SQLite file, so one of the setup statements that reads it fails with
  // StoreError.
  EXPECT_THROW(sqlite_init(t / "not_a_db"), StoreError);
}

TEST(SqliteStoreTest, NewStoresGetLargePagesAndExistingStoresKeepTheirs) {
  TempDir t;
  { auto fresh = sqlite_init(t / "new.db"); }
  EXPECT_EQ(query(t / "new.db", "PRAGMA page_size"), std::vector<std::string>{"65536"});
  // A store made with the small default pages, in the older rollback
  // journal, stays usable and keeps its rows and page size.
  {
    // Builds a store with the plain C interface, 4096-byte pages and the default rollback journal,
    // without sqlite_init.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((t / "old.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA page_size=4096; CREATE TABLE keep (x); INSERT INTO keep VALUES (7)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    auto old = sqlite_init(t / "old.db");
    sqlite_insert_node(*old, file_node("a.py"));
  }
  EXPECT_EQ(query(t / "old.db", "PRAGMA page_size"), std::vector<std::string>{"4096"});
  EXPECT_EQ(query(t / "old.db", "SELECT x FROM keep"), std::vector<std::string>{"7"});
  EXPECT_EQ(query(t / "old.db", "SELECT id FROM nodes"), std::vector<std::string>{"a.py"});
}

TEST(SqliteStoreTest, NodeRowsFillTheOtherKindsColumnsWithDefaults) {
  TempDir t;
  const fs::path db = t / "s.db";
  {
    auto store = sqlite_init(db);
    sqlite_insert_node(*store, file_node("a.py", {"auth", "login"}));
    Node sym{.id = "a.py::f", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 3, .keywords = {},
             .symbol_type = "use_case", .name = "f", .line_start = 2, .line_end = 4, .body_hash = "0123abcd",
             .confidence = "high", .exported = true};
    sqlite_insert_node(*store, sym);
    sym.id = "a.py::g";
    sym.exported = false;
    sqlite_insert_node(*store, sym);
  }
  // Text columns of the other kind hold empty strings, shown as nothing between the bars rather
  // than NULL, and its integers hold 0; exported stores true as 1 and false as 0.
  EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY rowid"),
            (std::vector<std::string>{
                R"(a.py|file|a.py|.py|42|["auth", "login"]|text|sum|abcd1234|||0|0|||0)",
                R"(a.py::f|symbol|a.py|.py|3|[]||||use_case|f|2|4|0123abcd|high|1)",
                R"(a.py::g|symbol|a.py|.py|3|[]||||use_case|f|2|4|0123abcd|high|0)"}));
  // No content is NULL and no exported is anything but an integer, for file and symbol rows alike.
  EXPECT_EQ(query(db, "SELECT count(*) FROM nodes WHERE typeof(content) <> 'text' OR typeof(exported) <> 'integer'"),
            std::vector<std::string>{"0"});
}

TEST(SqliteStoreTest, ReplacingANodeKeepsOneRowWithTheLaterValues) {
  TempDir t;
  const fs::path db = t / "s.db";
  {
    auto store = sqlite_init(db);
    sqlite_insert_node(*store, file_node("a.py", {"old"}));
    sqlite_insert_node(*store, file_node("a.py", {"new"}));
  }
  // INSERT OR REPLACE on an existing id removes the older row, so one row remains, with the later
  // keywords.
  EXPECT_EQ(query(db, "SELECT keywords FROM nodes"), std::vector<std::string>{R"(["new"])"});
}

TEST(SqliteStoreTest, KeywordsAreOneLineAsciiJson) {
  EXPECT_EQ(keywords_json({}), "[]");
  EXPECT_EQ(keywords_json({"auth", "login"}), R"(["auth", "login"])");
  // Seventeen bytes: two brackets, "auth" quoted (6), "login" quoted (7) and the comma-and-space
  // separator (2).
  EXPECT_EQ(keywords_json({"auth", "login"}).size(), 17u);
  EXPECT_EQ(keywords_json({"caf\xC3\xA9", "a\"b\\c\td"}), R"(["caf\u00e9", "a\"b\\c\td"])");
}

TEST(SqliteStoreTest, EdgesKeepDuplicates) {
  TempDir t;
  const fs::path db = t / "s.db";
  {
    auto store = sqlite_init(db);
    Edge e{"a.py", "os", "imports"};
    sqlite_insert_edges(*store, {e, e});
    sqlite_insert_edges(*store, {e});
  }
  // Edges have no key, so repeats within one call and across calls are all stored: three rows.
  EXPECT_EQ(query(db, "SELECT src, dst, rel FROM edges"),
            (std::vector<std::string>{"a.py|os|imports", "a.py|os|imports", "a.py|os|imports"}));
}

TEST(SqliteStoreTest, ExistingNodesRoundTripFileRowsOnly) {
  TempDir t;
  const fs::path db = t / "s.db";
  Node f = file_node("a.py", {"auth"});
  {
    auto store = sqlite_init(db);
    sqlite_insert_node(*store, f);
    sqlite_insert_node(*store, Node{.id = "a.py::f", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 1,
                                    .keywords = {}});
  }
  // Only rows with kind='file' are read, so the symbol node is left out.
  json::Object nodes = sqlite_get_existing_nodes(db);
  ASSERT_EQ(nodes.size(), 1u);
  // The stored row reads back equal to the node's own map form, keywords parsed back from their
  // JSON text.
  EXPECT_EQ(json::dumps(*nodes.find("a.py"), json::Style::OneLine),
            json::dumps(json::Value(f.as_dict()), json::Style::OneLine));
}

TEST(SqliteStoreTest, ExistingNodesAreEmptyOnAnyFailure) {
  TempDir t;
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "missing.db").empty());
  // The existence check comes before any open, so a missing store is not created by the read.
  EXPECT_FALSE(fs::exists(t / "missing.db"));
  write_file(t / "empty.db", "");
  // An empty file opens but has no nodes table, so preparing the read fails and the catch returns
  // an empty map.
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "empty.db").empty());
  write_file(t / "junk.db", std::string(4096, 'x'));
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "junk.db").empty());
  {
    Store s(t / "other.db", true);
    s.exec("CREATE TABLE things (x)");
  }
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "other.db").empty());

  const fs::path db = t / "s.db";
  {
    auto store = sqlite_init(db);
    sqlite_insert_node(*store, file_node("a.py", {"x"}));
    sqlite_insert_node(*store, file_node("b.py", {"y"}));
    // NULL keywords and empty keywords both read back as an empty array, since either gives an
    // empty view.
    store->exec("UPDATE nodes SET keywords = NULL WHERE id = 'a.py'");
    store->exec("UPDATE nodes SET keywords = '' WHERE id = 'b.py'");
  }
  json::Object nodes = sqlite_get_existing_nodes(db);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(*nodes.at("a.py").get("keywords"), json::Value(json::Array{}));
  EXPECT_EQ(*nodes.at("b.py").get("keywords"), json::Value(json::Array{}));
  {
    Store s(db, false);
    // An unterminated keyword text cannot be parsed, and that one bad row empties the whole
    // result, a.py included.
    s.exec("UPDATE nodes SET keywords = '[\"broken' WHERE id = 'b.py'");
  }
  EXPECT_TRUE(sqlite_get_existing_nodes(db).empty());
}

}  // namespace
}  // namespace quorvel::scanweave
