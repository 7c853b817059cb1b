// The SQLite graph store: a thin RAII layer over the C interface, the
// schema and the row forms of nodes and edges.
#include "quorvel/scanweave/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS nodes ("
    "id TEXT PRIMARY KEY, kind TEXT, path TEXT, ext TEXT, size INTEGER, keywords TEXT, "
    "content TEXT, summary TEXT, file_hash TEXT, symbol_type TEXT, name TEXT, "
    "line_start INTEGER, line_end INTEGER, body_hash TEXT, confidence TEXT, exported INTEGER);"
    "CREATE TABLE IF NOT EXISTS edges (src TEXT, dst TEXT, rel TEXT);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

// The secondary indexes, in the order the schema lists them.
constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind);"
    "CREATE INDEX IF NOT EXISTS idx_nodes_path ON nodes(path);"
    "CREATE INDEX IF NOT EXISTS idx_nodes_ext ON nodes(ext);"
    "CREATE INDEX IF NOT EXISTS idx_edges_src ON edges(src);"
    "CREATE INDEX IF NOT EXISTS idx_edges_dst ON edges(dst);";

constexpr const char* kDropIndexes =
    "DROP INDEX IF EXISTS idx_nodes_kind;"
    "DROP INDEX IF EXISTS idx_nodes_path;"
    "DROP INDEX IF EXISTS idx_nodes_ext;"
    "DROP INDEX IF EXISTS idx_edges_src;"
    "DROP INDEX IF EXISTS idx_edges_dst;";

constexpr const char* kInsertNode =
    "INSERT OR REPLACE INTO nodes (id, kind, path, ext, size, keywords, content, summary, "
    "file_hash, symbol_type, name, line_start, line_end, body_hash, confidence, exported) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

constexpr const char* kInsertEdge = "INSERT INTO edges (src, dst, rel) VALUES (?,?,?)";

constexpr const char* kFileRows =
    "SELECT id, kind, path, ext, size, keywords, content, summary, file_hash FROM nodes "
    "WHERE kind='file'";

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    fail(db, "cannot prepare statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind_text(int i, std::string_view s) {
  if (sqlite3_bind_text(stmt_, i, s.data(), int(s.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "cannot bind value");
}

void Statement::bind_text_in_place(int i, std::string_view s) {
  if (sqlite3_bind_text(stmt_, i, s.data(), int(s.size()), SQLITE_STATIC) != SQLITE_OK)
    fail(db_, "cannot bind value");
}

void Statement::bind_int(int i, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) fail(db_, "cannot bind value");
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "statement failed");
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::column_is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
bool Statement::column_is_text(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_TEXT; }
bool Statement::column_is_int(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_INTEGER; }
std::int64_t Statement::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string_view Statement::column_text(int i) const {
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), std::size_t(sqlite3_column_bytes(stmt_, i)));
}

json::Value Statement::column_value(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return json::Value(std::int64_t(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT: return json::Value(sqlite3_column_double(stmt_, i));
    case SQLITE_NULL: return json::Value(nullptr);
    default: {
      std::string_view s = column_text(i);
      if (!text::is_valid_utf8(s)) throw InvalidStoredText("stored text is not valid UTF-8");
      return json::Value(s);
    }
  }
}

Store::Store(const fs::path& db_path, bool create) {
  // No allocation statistics are read, and keeping them took a global lock
  // around every allocation; this must come before SQLite's first use, and
  // is ignored (left as it was) after it.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  // A connection is used by one thread at a time (the scan hands it from
  // thread to thread, each hand-over ordered by a join or a queue), so it
  // needs no lock of its own around every call.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(db_path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = "cannot open " + db_path.string() + ": " +
                      (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(msg);
  }
}

Store::~Store() {
  insert_node_.reset();
  insert_edge_.reset();
  sqlite3_close(db_);
}

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw StoreError(msg);
  }
}

Statement& Store::insert_node_stmt() {
  if (!insert_node_) insert_node_ = std::make_unique<Statement>(db_, kInsertNode);
  return *insert_node_;
}

Statement& Store::insert_edge_stmt() {
  if (!insert_edge_) insert_edge_ = std::make_unique<Statement>(db_, kInsertEdge);
  return *insert_edge_;
}

Transaction::Transaction(Store& store) : store_(store) { store_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(store_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  store_.exec("COMMIT");
  open_ = false;
}

std::unique_ptr<Store> sqlite_init(const fs::path& db_path) {
  // SQLite opens the store and its companions by name and would write
  // through a link planted at any of them; such a link is removed, so the
  // store starts afresh beside it. A device, FIFO or directory there is an
  // error before anything is opened.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path p = db_path.native() + suffix;
    files::check_replaceable(p);
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(p.c_str()) != 0) {
      throw StoreError("cannot remove link " + p.string() + ": " + std::strerror(errno));
    }
  }
  auto store = std::make_unique<Store>(db_path, true);
  // Every page of a scan is written twice, to the log and then by the
  // checkpoint, one system call per page each time: a new store gets 64 KiB
  // pages, which halves the commit on the corpus trees. It takes effect only
  // on an empty file; an existing store keeps its page size.
  store->exec("PRAGMA page_size=65536");
  // A file without a single page holds no store yet: this open creates it.
  // Asked only now: read before the page size is set, the count left the
  // page cache sized in small pages, about 12 MiB more at 64 KiB each.
  {
    Statement count(store->db(), "PRAGMA page_count");
    store->created_ = count.step() && count.column_int(0) == 0;
  }
  store->exec("PRAGMA journal_mode=WAL");
  store->exec("PRAGMA synchronous=NORMAL");
  // One transaction for the whole schema, so a new store never holds part
  // of it. A failure leaves it open, and closing the connection rolls it
  // back.
  store->exec("BEGIN");
  store->exec(kTables);
  store->exec(kIndexes);
  store->exec("COMMIT");
  return store;
}

void sqlite_drop_indexes(Store& store) { store.exec(kDropIndexes); }

void sqlite_create_indexes(Store& store) { store.exec(kIndexes); }

namespace {

void append_keywords_json(std::string& out, const std::vector<std::string>& keywords) {
  out += '[';
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i) out += ", ";
    json::quote_to(out, keywords[i]);
  }
  out += ']';
}

}  // namespace

std::string keywords_json(const std::vector<std::string>& keywords) {
  std::string out;
  append_keywords_json(out, keywords);
  return out;
}

void sqlite_insert_node(Store& store, const Node& node) {
  Statement& st = store.insert_node_stmt();
  const bool file = node.kind == "file";
  static const std::string empty;
  // One buffer per thread for the keywords text, not one string per row.
  thread_local std::string keywords;
  keywords.clear();
  append_keywords_json(keywords, node.keywords);
  // Every text outlives the step, so none is copied (a copy per column was
  // a tenth of the writer thread's time); reset() unbinds them on return.
  st.reset();
  st.bind_text_in_place(1, node.id);
  st.bind_text_in_place(2, node.kind);
  st.bind_text_in_place(3, node.path);
  st.bind_text_in_place(4, node.ext);
  st.bind_int(5, node.size);
  st.bind_text_in_place(6, keywords);
  st.bind_text_in_place(7, file ? node.content : empty);
  st.bind_text_in_place(8, file ? node.summary : empty);
  st.bind_text_in_place(9, file ? node.file_hash : empty);
  st.bind_text_in_place(10, file ? empty : node.symbol_type);
  st.bind_text_in_place(11, file ? empty : node.name);
  st.bind_int(12, file ? 0 : node.line_start);
  st.bind_int(13, file ? 0 : node.line_end);
  st.bind_text_in_place(14, file ? empty : node.body_hash);
  st.bind_text_in_place(15, file ? empty : node.confidence);
  st.bind_int(16, !file && node.exported ? 1 : 0);
  try {
    st.step();
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

void sqlite_insert_edges(Store& store, const std::vector<Edge>& edges) {
  Statement& st = store.insert_edge_stmt();
  try {
    for (const Edge& e : edges) {
      st.reset();
      st.bind_text_in_place(1, e.from);
      st.bind_text_in_place(2, e.to);
      st.bind_text_in_place(3, e.rel);
      st.step();
    }
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

json::Object sqlite_get_existing_nodes(const fs::path& db_path) {
  if (!fs::exists(db_path)) return {};
  try {
    std::vector<std::pair<json::Value, json::Object>> rows;
    {
      Store store(db_path, false);
      Statement st(store.db(), kFileRows);
      while (st.step()) {
        json::Object row;
        row.reserve(9);
        for (int i = 0; i < 9; ++i) {
          if (i == 5) {
            std::string_view kw = st.column_is_null(i) ? std::string_view() : st.column_text(i);
            if (!st.column_is_null(i) && !text::is_valid_utf8(kw))
              throw StoreError("stored keywords are not valid UTF-8");
            row.set(keys::kFileNodeKeys[i], kw.empty() ? json::Value(json::Array{}) : json::parse(kw));
          } else {
            row.set(keys::kFileNodeKeys[i], st.column_value(i));
          }
        }
        json::Value id = st.column_value(0);
        rows.emplace_back(std::move(id), std::move(row));
      }
    }  // the connection is closed before the result is built
    json::Object out;
    out.reserve(rows.size());
    for (auto& [id, row] : rows) {
      // A row without a text id can never match a file id.
      if (id.is_string()) out.set(id.as_string(), std::move(row));
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::scanweave
