// Tests for the streaming SQLite scan: batches, counts against the stored
// rows, reuse of the store's own rows, and a failing scan that must leave
// the previous graph whole.
#include "quorvel/scanweave/sqlite_scan.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave/sqlite_store.h"
#include "quorvel/scanweave/sqlite_testing_internal.h"
#include "quorvel/scanweave/testing_internal.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using testing::write_many;

using testing::query;

// Returns the only row of a query, or a marker such as "<3 rows>". A wrong row count then fails
// the comparison visibly instead of reading past the end; rows arrive as column values joined by
// '|', as the expectations below show.
std::string one(const fs::path& db, const char* sql) {
  auto rows = query(db, sql);
  return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
}

// The hook overwrites `batches` with each 1-based batch number, so after the scan it holds the
// last one, which is the number of batches written. It stays 0 if no batch is written.
std::size_t batches_for(const fs::path& root, const fs::path& db) {
  std::size_t batches = 0;
  SqliteScanHooks hooks{[&](std::size_t n) { batches = n; }};
  scan_to_sqlite(root, db, nullptr, &hooks);
  return batches;
}

// The first scan stores a.md; after a.md is removed, the rescan must empty nodes rather than keep
// the old row.
TEST(SqliteScanTest, EmptyProjectEmptiesTheStoreAndWritesZeroCountsAsText) {
  TempDir t;
  write_file(t / "p/a.md", "# A\n");
  const fs::path db = t / "g.db";
  scan_to_sqlite(t / "p", db);
  fs::remove(t / "p/a.md");
  // The stub's keys come out in a fixed order: root, backend, db_path, the four counts, then the
  // empty nodes and edges arrays.
  InfoGraphStub stub = scan_to_sqlite(t / "p", db);
  EXPECT_EQ(json::dumps(json::Value(stub.to_json()), json::Style::OneLine),
            R"({"root": )" + json::quote((t / "p").native()) + R"(, "backend": "sqlite", "db_path": )" +
                json::quote(db.native()) +
                R"(, "node_count": 0, "edge_count": 0, "file_count": 0, "symbol_count": 0, "nodes": [], "edges": []})");
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), "0");
  // typeof(value) checks that even zero counts are stored as text; ORDER BY key lists edge_count,
  // file_count, root, symbol_count.
  EXPECT_EQ(query(db, "SELECT key, value, typeof(value) FROM meta ORDER BY key"),
            (std::vector<std::string>{"edge_count|0|text", "file_count|0|text",
                                      "root|" + (t / "p").native() + "|text", "symbol_count|0|text"}));
}

TEST(SqliteScanTest, BatchesAreWrittenAtFiveHundredPendingNodes) {
  struct Case {
    int files;
    std::size_t batches;
  } cases[] = {{499, 1}, {500, 1}, {501, 2}};
  for (const Case& c : cases) {
    TempDir t;
    // Spread over two directories to stay under the density cap.
    write_many(t / "p/a", c.files / 2, ".md");
    // Odd counts split unevenly, e.g. 501 gives 250 files in a and 251 in b.
    write_many(t / "p/b", c.files - c.files / 2, ".md");
    EXPECT_EQ(batches_for(t / "p", t / "g.db"), c.batches) << c.files << " files";
    EXPECT_EQ(one(t / "g.db", "SELECT count(*) FROM nodes"), std::to_string(c.files));
  }
}

TEST(SqliteScanTest, StubCountsMatchTheStoredRows) {
  TempDir t;
  write_file(t / "p/a.py", "import os\nimport os\n\ndef first():\n    return 1\n\ndef second():\n    return 2\n");
  write_file(t / "p/real/b.py", "import os\n");
  // b.py is now reached through real/ and alias/; the repeated file id is skipped, so file_count
  // is 2, not 3.
  fs::create_directory_symlink(t / "p/real", t / "p/alias");  // the same files by a second route
  const fs::path db = t / "g.db";
  InfoGraphStub stub = scan_to_sqlite(t / "p", db);
  EXPECT_EQ(stub.file_count, 2);
  // Every stored node is either a file or a symbol, so the counts must add up.
  EXPECT_EQ(stub.node_count, stub.file_count + stub.symbol_count);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), std::to_string(stub.node_count));
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes WHERE kind='symbol'"), std::to_string(stub.symbol_count));
  EXPECT_EQ(one(db, "SELECT count(*) FROM edges"), std::to_string(stub.edge_count));
  EXPECT_EQ(one(db, "SELECT count(*) FROM edges WHERE src='a.py' AND dst='os'"), "1");
  // The store holds the same graph as the in-memory scan, in the same order.
  InfoGraph g = scan(t / "p");
  std::vector<std::string> ids;
  for (const Node& n : g.nodes) ids.push_back(n.id);
  // rowid order is insertion order, so batching must not reorder nodes relative to the in-memory
  // scan.
  EXPECT_EQ(query(db, "SELECT id FROM nodes ORDER BY rowid"), ids);
  EXPECT_EQ(stub.edge_count, g.edge_count());
}

// same.py is unchanged and must be reused from its stored row, changed.md must be read again, and
// gone.md must disappear.
TEST(SqliteScanTest, RescanReusesTheStoresUnchangedRows) {
  TempDir t;
  write_file(t / "p/same.py", "def keep():\n    return 1\n");
  write_file(t / "p/changed.md", "# Before\n");
  write_file(t / "p/gone.md", "# Deleted later\n");
  const fs::path db = t / "g.db";
  InfoGraphStub first = scan_to_sqlite_reusing_store(t / "p", db);
  {
    Store s(db, false);
    // Writes values no scan produces, so a row still holding them after the rescan was reused, not
    // rebuilt.
    s.exec("UPDATE nodes SET keywords='[\"stored\"]', summary='stored summary', content='stored content' "
           "WHERE id IN ('same.py', 'changed.md')");
  }
  write_file(t / "p/changed.md", "# After\n");
  fs::remove(t / "p/gone.md");
  InfoGraphStub second = scan_to_sqlite_reusing_store(t / "p", db);
  EXPECT_EQ(query(db, "SELECT id, keywords, summary, content FROM nodes WHERE id='same.py'"),
            std::vector<std::string>{R"(same.py|["stored"]|stored summary|stored content)"});
  // Each comparison yields 1 or 0, so "|0|0" means changed.md lost the stored keywords and
  // summary.
  EXPECT_EQ(query(db, "SELECT content, keywords = '[\"stored\"]', summary = 'stored summary' FROM nodes "
                      "WHERE id='changed.md'"),
            std::vector<std::string>{"# After\n|0|0"});
  EXPECT_EQ(query(db, "SELECT id FROM nodes WHERE kind='file' ORDER BY id"),
            (std::vector<std::string>{"changed.md", "same.py"}));
  // Only same.py defines a symbol (keep), so reusing its row must keep the same symbol count.
  EXPECT_EQ(second.symbol_count, first.symbol_count);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes WHERE kind='symbol' AND path='same.py'"),
            std::to_string(second.symbol_count));
  // Rows stay in scan order: each file row followed by its symbol rows.
  std::vector<std::string> ids;
  for (const Node& n : scan(t / "p").nodes) ids.push_back(n.id);
  EXPECT_EQ(query(db, "SELECT id FROM nodes ORDER BY rowid"), ids);
}

TEST(SqliteScanTest, OneUnreadableStoredRowMeansNothingIsReused) {
  // Each damage to b.md's row must also stop the reuse of a.md's sound row.
  const char* damages[] = {
      "keywords='[not json'",               // keywords that do not decode
      "content=CAST(x'ff41' AS TEXT)",      // text that is not UTF-8, in any column
      "summary=CAST(x'c0af' AS TEXT)",
      "path=CAST(x'eda080' AS TEXT)",
      "size=CAST(x'ff' AS TEXT)",
  };
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    TempDir t;
    write_file(t / "p/a.md", "# A\n");
    write_file(t / "p/b.md", "# B\n");
    const fs::path db = t / "g.db";
    scan_to_sqlite_reusing_store(t / "p", db);
    {
      Store s(db, false);
      // Marks a.md's sound row; the marker surviving the rescan would mean it was reused.
      s.exec("UPDATE nodes SET summary='stored' WHERE id='a.md'");
      // The damage text is spliced into the SET clause, so each entry is an assignment to one
      // column.
      s.exec(("UPDATE nodes SET " + std::string(damage) + " WHERE id='b.md'").c_str());
    }
    scan_to_sqlite_reusing_store(t / "p", db);
    // Both rows must lack the marker, and size 4 is the byte length of "# A\n" read from disk
    // again.
    EXPECT_EQ(query(db, "SELECT id, content, size FROM nodes WHERE summary <> 'stored' ORDER BY id"),
              (std::vector<std::string>{"a.md|# A\n|4", "b.md|# B\n|4"}));
    EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), "2");
  }
}

// The first scan stores 700 files; adding 300 more makes 1000 nodes, enough for more than one
// batch. The hook throws after batch 1 is already written inside the transaction, so that write
// must be rolled back.
TEST(SqliteScanTest, AFailedScanLeavesThePreviousGraphAndMetaRows) {
  TempDir t;
  write_many(t / "p/a", 400, ".md");
  write_many(t / "p/b", 300, ".md");
  const fs::path db = t / "g.db";
  InfoGraphStub first = scan_to_sqlite_reusing_store(t / "p", db);
  ASSERT_EQ(first.file_count, 700);
  // Snapshots ids and hashes in rowid order, so both lost rows and reordered rows are caught.
  const auto nodes_before = query(db, "SELECT id, file_hash FROM nodes ORDER BY rowid");
  const auto meta_before = query(db, "SELECT key, value FROM meta ORDER BY key");

  write_many(t / "p/c", 300, ".md", "new");
  SqliteScanHooks fail_after_first{[](std::size_t batch) {
    if (batch == 1) throw StoreError("disk full (simulated)");
  }};
  EXPECT_THROW(scan_to_sqlite_reusing_store(t / "p", db, &fail_after_first), StoreError);
  EXPECT_EQ(query(db, "SELECT id, file_hash FROM nodes ORDER BY rowid"), nodes_before);
  EXPECT_EQ(query(db, "SELECT key, value FROM meta ORDER BY key"), meta_before);

  // The next scan starts from the intact store and completes.
  InfoGraphStub again = scan_to_sqlite_reusing_store(t / "p", db);
  // 700 earlier files plus the 300 new ones.
  EXPECT_EQ(again.file_count, 1000);
  EXPECT_EQ(one(db, "SELECT value FROM meta WHERE key='file_count'"), "1000");
}

TEST(SqliteScanTest, AStoreTheScanCreatesEndsWithTheFullSchemaEvenWhenTheScanFails) {
  // A new store is filled through a rollback journal before its secondary
  // indexes are built; whether the scan commits or fails, the store must
  // end with the schema that sqlite_init lays down, in the log's mode, and
  // with indexes that agree with the rows.
  TempDir t;
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    write_file(t / ("p/a/m" + n + ".py"), "import os\ndef f" + n + "():\n    pass\n");
  }
  write_many(t / "p/b", 300, ".md");
  const char* schema_sql = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid";
  sqlite_init(t / "reference.db");
  const auto schema = query(t / "reference.db", schema_sql);
  ASSERT_EQ(schema.size(), 10u);  // three tables, two key indexes, five indexes

  const fs::path db = t / "g.db";
  SqliteScanHooks fail_after_first{[](std::size_t batch) {
    if (batch == 1) throw StoreError("disk full (simulated)");
  }, 700};
  EXPECT_THROW(scan_to_sqlite_reusing_store(t / "p", db, &fail_after_first), StoreError);
  EXPECT_EQ(query(db, schema_sql), schema);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), "0");
  // The store must be back in the log's mode even though the bulk fill used a rollback journal.
  EXPECT_EQ(one(db, "PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(fs::exists(db.native() + "-journal"));

  fs::remove(db);
  std::string seen;
  // No batch hook, only the bulk threshold, so this scan should commit.
  const SqliteScanHooks bulk{nullptr, 700};
  InfoGraphStub stub = scan_to_sqlite_reusing_store(t / "p", db, &bulk,
                                                    [&] { seen = one(db, "SELECT count(*) FROM nodes"); });
  EXPECT_EQ(seen, std::to_string(stub.node_count));
  EXPECT_EQ(query(db, schema_sql), schema);
  EXPECT_EQ(one(db, "PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(fs::exists(db.native() + "-journal"));
  // No -wal file is left, so the log had been copied into the database by the time the scan
  // returned.
  EXPECT_FALSE(fs::exists(db.native() + "-wal"));
  EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok");
  // INDEXED BY makes SQLite use the named index or fail, so this checks the late-built index
  // exists and matches the rows.
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes INDEXED BY idx_nodes_kind WHERE kind='file'"), "700");
  ASSERT_GT(stub.edge_count, 400);
  EXPECT_EQ(one(db, "SELECT count(*) FROM edges INDEXED BY idx_edges_dst WHERE dst <> ''"),
            std::to_string(stub.edge_count));
}

TEST(SqliteScanTest, StoredRowsAreTheSameWhateverTheWorkerCount) {
  // Enough files for several batches and hand-overs to the writer thread,
  // with symbols and edges, scanned fresh and then again over the store.
  TempDir t;
  auto module = [](int i) {
    const std::string n = std::to_string(i);
    // File i sits in d(i % 7) and imports from d((i + 1) % 7). For example, i = 9 is d2/m9.py and
    // imports from d3.
    return "import os\nfrom d" + std::to_string((i + 1) % 7) + " import m" + n + "\nclass Model" + n +
           ":\n    def save(self):\n        pass\n";
  };
  for (int i = 0; i < 400; ++i)
    write_file(t / ("p/d" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".py"), module(i));
  // A new store on as many files as this is filled in bulk or through the
  // log, by the file count it takes for bulk; the rows must not tell.
  auto rows_with = [&](unsigned workers, std::size_t bulk_fill_files) {
    // A separate database per combination, so every run starts from a new store. A 4000 threshold
    // fills 400 files through the log; 400 fills them in bulk.
    const fs::path db = t / ("g" + std::to_string(workers) + "_" + std::to_string(bulk_fill_files) + ".db");
    const SqliteScanHooks hooks{nullptr, bulk_fill_files};
    scan_to_sqlite_reusing_store(t / "p", db, &hooks, nullptr, workers);
    std::vector<std::string> rows = query(db, "SELECT rowid, * FROM nodes ORDER BY rowid");
    for (const std::string& e : query(db, "SELECT rowid, * FROM edges ORDER BY rowid")) rows.push_back(e);
    {
      Store s(db, false);
      // Marks the d3 file rows so the second pass shows, in its rows, which files it reused.
      s.exec("UPDATE nodes SET summary='stored' WHERE kind='file' AND id LIKE 'd3/%'");
    }
    write_file(t / "p/d2/m2.py", "def changed():\n    pass\n");
    scan_to_sqlite_reusing_store(t / "p", db, nullptr, nullptr, workers);
    for (const std::string& n : query(db, "SELECT rowid, * FROM nodes ORDER BY rowid")) rows.push_back(n);
    for (const std::string& e : query(db, "SELECT rowid, * FROM edges ORDER BY rowid")) rows.push_back(e);
    write_file(t / "p/d2/m2.py", module(2));
    return rows;
  };
  // This vector hides the helper `one` for the rest of the test.
  const std::vector<std::string> one = rows_with(1, kBulkFillFiles);
  ASSERT_GT(one.size(), 2000u);
  EXPECT_EQ(rows_with(4, kBulkFillFiles), one);
  EXPECT_EQ(rows_with(1, 400), one);
  EXPECT_EQ(rows_with(4, 400), one);
}

TEST(SqliteScanTest, AfterCommitReadsTheCommittedStoreAndTheLogIsFoldedIn) {
  TempDir t;
  write_many(t / "p/a", 400, ".md");
  write_many(t / "p/b", 300, ".md");
  const fs::path db = t / "g.db";
  const fs::path wal = db.native() + "-wal";
  std::vector<std::string> seen;
  scan_to_sqlite_reusing_store(t / "p", db, nullptr, [&] {
    // UNION ALL returns the node count and the meta file_count as two rows from one query.
    seen = query(db, "SELECT count(*) FROM nodes UNION ALL SELECT value FROM meta WHERE key='file_count'");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"700", "700"}));
  EXPECT_FALSE(fs::exists(wal));
  // A failing step after the commit is passed on; the new graph stays.
  write_many(t / "p/c", 10, ".md");
  // The callback throws after the commit; the error must reach the caller while the 710-node graph
  // (700 + 10) stays stored.
  EXPECT_THROW(scan_to_sqlite_reusing_store(t / "p", db, nullptr, [] { throw StoreError("index failed"); }),
               StoreError);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), "710");
  EXPECT_FALSE(fs::exists(wal));
}

TEST(SqliteScanTest, ExplicitPriorMapIsReusedAndEmptyEqualsAbsent) {
  TempDir t;
  write_file(t / "p/a.md", "# A\n");
  const fs::path db = t / "g.db";
  InfoGraph g = scan(t / "p");
  json::Object prior;
  // The entry is built from the in-memory scan of the same unchanged file, so the scan can reuse
  // it; only the summary differs.
  json::Object entry = g.nodes[0].as_dict();
  entry.set("summary", "from the map");
  prior.set("a.md", entry);
  scan_to_sqlite(t / "p", db, &prior);
  EXPECT_EQ(one(db, "SELECT summary FROM nodes WHERE id='a.md'"), "from the map");
  json::Object empty;
  // An empty map must behave like no map: the rows written must match the scan that passes
  // nullptr.
  scan_to_sqlite(t / "p", db, &empty);
  const auto with_empty = query(db, "SELECT * FROM nodes");
  scan_to_sqlite(t / "p", db);
  EXPECT_EQ(query(db, "SELECT * FROM nodes"), with_empty);
}

}  // namespace
}  // namespace quorvel::scanweave
