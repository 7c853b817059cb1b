// The SQLite graph store info_graph.db: schema, connection settings, node
// and edge rows, and the read of a previous scan's file nodes. Every
// statement is fixed text with positional parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/scanweave/graph.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::scanweave {

// Any failure of the store: open, settings, schema, statements, commits.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Stored text that is not valid UTF-8.
struct InvalidStoredText : StoreError {
  using StoreError::StoreError;
};

// One prepared statement; reset and re-bound for every use.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind_text(int i, std::string_view s);
  // Binds without a copy: `s` must stay unchanged until reset().
  void bind_text_in_place(int i, std::string_view s);
  void bind_int(int i, std::int64_t v);
  // True when a row is ready, false when done; throws StoreError.
  bool step();
  void reset();  // also clears the bindings
  int column_count() const;
  bool column_is_null(int i) const;
  bool column_is_text(int i) const;
  bool column_is_int(int i) const;
  std::int64_t column_int(int i) const;
  std::string_view column_text(int i) const;
  // The column as the store holds it: integer, float, text or null;
  // throws InvalidStoredText for text that is not valid UTF-8.
  json::Value column_value(int i) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// An open connection, closed by the destructor on every path.
class Store {
 public:
  // Opens without creating unless `create`. Throws StoreError.
  Store(const std::filesystem::path& db_path, bool create);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* db() const { return db_; }
  // True when sqlite_init created the store's file afresh (no page yet).
  bool created() const { return created_; }
  void exec(const char* sql);  // one statement or a script

  // The node-row and edge-row statements, prepared once per connection.
  Statement& insert_node_stmt();
  Statement& insert_edge_stmt();

 private:
  friend std::unique_ptr<Store> sqlite_init(const std::filesystem::path& db_path);
  sqlite3* db_ = nullptr;
  bool created_ = false;
  std::unique_ptr<Statement> insert_node_;
  std::unique_ptr<Statement> insert_edge_;
};

// BEGIN IMMEDIATE on construction; rolls back unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Store& store);
  ~Transaction();
  void commit();

 private:
  Store& store_;
  bool open_ = true;
};

// Opens (creating when missing) the store at `db_path`, applies WAL and
// synchronous=NORMAL (a new store with 64 KiB pages), and runs the schema script (tables nodes, edges,
// meta and five indexes, all IF NOT EXISTS). The parent directory must
// exist. Throws StoreError.
std::unique_ptr<Store> sqlite_init(const std::filesystem::path& db_path);

// Drop and create again the five secondary indexes (IF EXISTS / IF NOT
// EXISTS), with the same names and definitions as the schema. Inside a
// transaction, a rollback restores what was dropped. Throw StoreError.
void sqlite_drop_indexes(Store& store);
void sqlite_create_indexes(Store& store);

// INSERT OR REPLACE of one node row; a file node leaves the symbol columns
// empty or 0, a symbol node the file columns. Does not commit.
void sqlite_insert_node(Store& store, const Node& node);

// One row per edge in order, duplicates kept. Does not commit.
void sqlite_insert_edges(Store& store, const std::vector<Edge>& edges);

// A keyword list as the one-line JSON array stored in the keywords column.
std::string keywords_json(const std::vector<std::string>& keywords);

// The file rows of the store at `db_path` as a map from id to the 9-key
// file-node map. All or nothing: a missing store (which is not created)
// and any failure of the read give an empty map.
json::Object sqlite_get_existing_nodes(const std::filesystem::path& db_path);

}  // namespace quorvel::scanweave
