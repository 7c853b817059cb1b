// The streaming SQLite scan, in steps: the store's set-up (a bulk fill or
// not, the earlier scan to reuse), the writer thread that stores the files
// in batches, the meta rows and the commit. Batches keep memory bounded; one
// transaction around the clearing, every batch and the meta rows keeps the
// store whole when a scan fails part-way.
#include "quorvel/scanweave/sqlite_scan.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/sqlite_store.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

// The store's own file rows as the earlier scan. Only id -> file_hash is
// held; a matching row is read back on demand. Old file rows stay in the
// table until this scan replaces or deletes them, all in one transaction.
class StorePriorNodes final : public PriorNodes {
 public:
  explicit StorePriorNodes(Store& store) : store_(store) {
    try {
      // Every column of a file row must be readable (stored text valid
      // UTF-8), and every keyword text must decode, or nothing is reused:
      // the all-or-nothing read. The other columns are only checked here,
      // not kept; a reused row is read again when its file is met.
      Statement st(store.db(),
                   "SELECT id, file_hash, keywords, kind, path, ext, size, content, summary "
                   "FROM nodes WHERE kind='file'");
      while (st.step()) {
        json::Value id = st.column_value(0);
        json::Value hash = st.column_value(1);
        if (!st.column_is_null(2)) {
          json::Value kw = st.column_value(2);
          if (kw.is_string() && !kw.as_string().empty()) json::parse(kw.as_string());
        }
        for (int i = 3; i < 9; ++i) {
          if (st.column_is_text(i) && !text::is_valid_utf8(st.column_text(i)))
            throw InvalidStoredText("stored text is not valid UTF-8");
        }
        if (id.is_string() && hash.is_string()) hashes_[id.as_string()] = hash.as_string();
        else if (id.is_string()) ids_without_hash_.push_back(id.as_string());
      }
      valid_ = true;
    } catch (const std::exception&) {
      hashes_.clear();
      ids_without_hash_.clear();
      valid_ = false;
    }
  }

  bool valid() const { return valid_; }
  std::size_t size() const override { return hashes_.size(); }

  const json::Object* match(const std::string& id, std::string_view hash) override {
    auto it = hashes_.find(id);
    if (it == hashes_.end() || it->second != hash) return nullptr;
    if (!fetch_) {
      fetch_ = std::make_unique<Statement>(
          store_.db(),
          "SELECT id, kind, path, ext, size, keywords, content, summary, file_hash FROM nodes "
          "WHERE id=? AND kind='file'");
    }
    fetch_->reset();
    fetch_->bind_text(1, id);
    current_ = json::Object();
    bool found = false;
    try {
      if (fetch_->step()) {
        current_.reserve(9);
        for (int i = 0; i < 9; ++i) {
          if (i == 5) {
            json::Value kw = fetch_->column_value(i);
            bool empty = kw.is_null() || (kw.is_string() && kw.as_string().empty());
            current_.set(keys::kFileNodeKeys[i],
                         empty ? json::Value(json::Array{}) : json::parse(kw.as_string()));
          } else {
            current_.set(keys::kFileNodeKeys[i], fetch_->column_value(i));
          }
        }
        found = true;
      }
    } catch (const InvalidStoredText&) {
      found = false;  // unreadable stored text: the file counts as changed
    }
    fetch_->reset();
    return found ? &current_ : nullptr;
  }

  // Deletes the old file rows of files this scan did not produce.
  void delete_unvisited(const std::unordered_set<std::string>& seen) {
    Statement del(store_.db(), "DELETE FROM nodes WHERE id=? AND kind='file'");
    auto drop = [&](const std::string& id) {
      if (seen.count(id)) return;
      del.reset();
      del.bind_text(1, id);
      del.step();
    };
    for (const auto& [id, hash] : hashes_) drop(id);
    for (const std::string& id : ids_without_hash_) drop(id);
  }

 private:
  Store& store_;
  bool valid_ = false;
  std::unordered_map<std::string, std::string> hashes_;
  std::vector<std::string> ids_without_hash_;
  std::unique_ptr<Statement> fetch_;
  json::Object current_;
};

// The one thread that talks to the store. Scanned files arrive in walk
// order from the thread that collects the workers' results, in chunks
// through a short queue, and are committed and written here in that order:
// extraction and inserting overlap, and what the store sees is the same
// sequence of reads and writes as when one thread did both.
class StoreWriter {
 public:
  explicit StoreWriter(std::function<void(detail::ScannedFile&&)> commit)
      : commit_(std::move(commit)), thread_([this] { run(); }) {}
  ~StoreWriter() { close(); }
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Queues the next file; waits while the queue is full. Throws the
  // writer's error once it has failed, which ends the scan.
  void push(detail::ScannedFile&& f) {
    chunk_.push_back(std::move(f));
    if (chunk_.size() >= kChunk) send();
  }

  // Writes everything queued, stops the thread and rethrows its error. The
  // files before a failure elsewhere are written first, so the error
  // reported is the one a single thread would have met first.
  void finish() {
    if (!chunk_.empty()) send();
    close();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  static constexpr std::size_t kChunk = 32;  // files handed over at once
  static constexpr std::size_t kDepth = 8;   // chunks waiting at most

  void send() {
    std::unique_lock lock(m_);
    space_.wait(lock, [&] { return queue_.size() < kDepth || error_; });
    if (error_) {
      chunk_.clear();
      std::rethrow_exception(error_);
    }
    queue_.push_back(std::move(chunk_));
    chunk_ = {};
    ready_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    for (;;) {
      std::vector<detail::ScannedFile> chunk;
      {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      space_.notify_one();
      try {
        for (detail::ScannedFile& f : chunk) commit_(std::move(f));
      } catch (...) {
        std::lock_guard lock(m_);
        error_ = std::current_exception();
        queue_.clear();
        space_.notify_all();
        return;
      }
    }
  }

  std::function<void(detail::ScannedFile&&)> commit_;
  std::vector<detail::ScannedFile> chunk_;  // the collecting thread's, not yet sent
  std::mutex m_;
  std::condition_variable ready_, space_;
  std::deque<std::vector<detail::ScannedFile>> queue_;
  bool closed_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: starts once everything above exists
};

// A store this scan creates on a large tree (walked first, so the choice
// is made before the transaction starts) is filled through a rollback
// journal instead of the log: each page is written once, into the store
// itself, where the log wrote it twice (into the log, then by the
// checkpoint). It is as safe as before: a failed scan rolls back to the
// empty store, and the commit syncs the journal and then the store, so it
// outlasts a power loss, which a commit into the log with
// synchronous=NORMAL does not. Leaving the log costs a few syncs, worth it
// only on a large tree.
bool fills_in_bulk(const Store& store, const std::vector<fs::path>& walked, const SqliteScanHooks* hooks) {
  return store.created() && walked.size() >= (hooks ? hooks->bulk_fill_files : kBulkFillFiles);
}

// Holds a store that is filled in bulk out of the log for the scan, and
// puts it back into the log once the transaction has ended either way. Were
// leaving the log refused, the scan goes through the log as on a small
// tree; were going back refused (another connection has opened the new
// store meanwhile), the store stays whole and usable in rollback mode, and
// the next scan's sqlite_init turns the log on again. Freed space is not
// zeroed while a new store fills (zeroing every page the tree rebalances
// was a tenth of the writer thread): nothing in it was ever deleted but
// rows this same scan wrote and replaced.
class BulkJournal {
 public:
  BulkJournal(Store& store, bool bulk) {
    if (!bulk) return;
    sqlite3_exec(store.db(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    store_ = &store;
    try {
      store.exec("PRAGMA secure_delete=OFF");
    } catch (...) {
      back_to_log();
      throw;
    }
  }
  ~BulkJournal() { back_to_log(); }
  BulkJournal(const BulkJournal&) = delete;
  BulkJournal& operator=(const BulkJournal&) = delete;

  // After a commit: back to the log now, not at the end of the scan.
  void end() { back_to_log(); }

 private:
  void back_to_log() {
    if (store_) sqlite3_exec(store_->db(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    store_ = nullptr;
  }

  Store* store_ = nullptr;
};

// The earlier scan a scan may reuse unchanged files from: the store's own
// file rows (read here), or the nodes the caller read from a graph file, or
// nothing. Built in place: the state points into it.
struct ScanPrior {
  std::optional<JsonPriorNodes> json;
  std::unique_ptr<StorePriorNodes> store;
  detail::OrderedState state;

  ScanPrior(Store& db, bool reuse_store, const json::Object* existing_nodes)
      : json(reuse_store || !existing_nodes || existing_nodes->empty()
                 ? std::nullopt
                 : std::optional<JsonPriorNodes>(std::in_place, *existing_nodes)),
        store(reuse_store ? std::make_unique<StorePriorNodes>(db) : nullptr) {
    if (store) state.prior = store.get();
    else if (json) state.prior = &*json;
  }
  ScanPrior(const ScanPrior&) = delete;
  ScanPrior& operator=(const ScanPrior&) = delete;

  // True when the store's old file rows are read back as this scan goes, so
  // they must stay until it replaces or deletes them.
  bool keeps_store_rows() const { return store && store->valid(); }
};

// Empties the store for this scan, inside its transaction: everything but
// the old file rows that may still be reused.
void clear_for_scan(Store& store, const ScanPrior& prior) {
  if (prior.keeps_store_rows())
    store.exec("DELETE FROM nodes WHERE kind IS NOT 'file' OR typeof(id) <> 'text'");
  else
    store.exec("DELETE FROM nodes");
  store.exec("DELETE FROM edges");
}

// Scans `files` and writes their nodes and edges in batches of whole files,
// counting them into `stub`. Workers extract; the writer thread alone talks
// to the store, in walk order, until finish() has joined it. The files are
// scanned on `workers` threads.
void write_files(Store& store, const std::vector<fs::path>& files, const fs::path& root,
                 detail::OrderedState& state, InfoGraphStub& stub, const SqliteScanHooks* hooks,
                 unsigned workers) {
  const fs::path root_resolved = files.empty() ? fs::path() : paths::resolve(root);

  std::vector<Node> pending_nodes;
  std::vector<Edge> pending_edges;
  std::size_t batches = 0;
  auto flush = [&] {
    for (const Node& n : pending_nodes) sqlite_insert_node(store, n);
    std::vector<Edge> unique = dedupe_edges(std::move(pending_edges));
    sqlite_insert_edges(store, unique);
    stub.edge_count += std::int64_t(unique.size());
    pending_edges = std::move(unique);  // cleared below, its room kept
    ++batches;
    if (hooks && hooks->after_batch) hooks->after_batch(batches);
    pending_nodes.clear();
    pending_edges.clear();
  };

  {
    StoreWriter writer([&](detail::ScannedFile&& f) {
      std::size_t symbols = 0;
      if (!detail::commit_file(std::move(f), state, pending_nodes, pending_edges, symbols)) return;
      stub.file_count += 1;
      stub.symbol_count += std::int64_t(symbols);
      stub.node_count += 1 + std::int64_t(symbols);
      if (pending_nodes.size() >= BATCH) flush();
    });
    try {
      const auto push = [&](detail::ScannedFile&& f) { writer.push(std::move(f)); };
      detail::scan_files(files, root_resolved, push, nullptr, workers);
    } catch (...) {
      writer.finish();  // the writer's own error, when it met one first
      throw;
    }
    writer.finish();
  }
  if (!pending_nodes.empty() || !pending_edges.empty()) flush();
}

// The meta rows: root, then the three counts as decimal text.
void write_meta(Store& store, const InfoGraphStub& stub) {
  Statement meta_root(store.db(), "INSERT OR REPLACE INTO meta VALUES ('root', ?)");
  meta_root.bind_text(1, stub.root);
  meta_root.step();
  const std::pair<const char*, std::int64_t> counts[] = {
      {"INSERT OR REPLACE INTO meta VALUES ('file_count', ?)", stub.file_count},
      {"INSERT OR REPLACE INTO meta VALUES ('symbol_count', ?)", stub.symbol_count},
      {"INSERT OR REPLACE INTO meta VALUES ('edge_count', ?)", stub.edge_count},
  };
  for (const auto& [sql, value] : counts) {
    Statement st(store.db(), sql);
    st.bind_text(1, std::to_string(value));
    st.step();
  }
}

// Commits the scan, then calls `after_commit` when there is one. A bulk
// fill goes back to the log first (nothing in the log to fold in).
// Otherwise the commit's own checkpoint (the passive one SQLite runs once
// the log is long) is run on a second thread instead, so that
// `after_commit` can read the committed store through its own connection
// meanwhile.
void commit_scan(Store& store, Transaction& tx, BulkJournal& journal, bool bulk,
                 const std::function<void()>* after_commit) {
  if (!after_commit || bulk) {
    tx.commit();
    journal.end();
    if (after_commit) (*after_commit)();
    return;
  }
  store.exec("PRAGMA wal_autocheckpoint=0");
  tx.commit();
  sqlite3* db = store.db();
  std::thread checkpoint(
      [db] { sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); });
  try {
    (*after_commit)();
  } catch (...) {
    checkpoint.join();
    throw;
  }
  checkpoint.join();
}

InfoGraphStub run_scan(const fs::path& root, const fs::path& db_path, bool reuse_store,
                       const json::Object* existing_nodes, const SqliteScanHooks* hooks,
                       const std::function<void()>* after_commit, unsigned workers) {
  InfoGraphStub stub;
  stub.root = root.native();
  stub.db_path = db_path.native();

  std::unique_ptr<Store> store = sqlite_init(db_path);
  std::vector<fs::path> files;
  if (store->created()) files = walk_files(root);
  const bool bulk = fills_in_bulk(*store, files, hooks);
  BulkJournal journal(*store, bulk);
  Transaction tx(*store);
  // A store filled in bulk has its secondary indexes dropped and built once
  // at the end from the sorted rows: five random-order index inserts per
  // row made the writer thread the scan's serial stage. The drop is inside
  // the scan's transaction, so a scan that fails leaves the empty store
  // with its indexes; readers only ever see a committed store, which has
  // them. A store that exists keeps its indexes updated row by row.
  if (bulk) sqlite_drop_indexes(*store);

  ScanPrior prior(*store, reuse_store, existing_nodes);
  clear_for_scan(*store, prior);
  if (!store->created()) files = walk_files(root);
  write_files(*store, files, root, prior.state, stub, hooks, workers);
  if (prior.keeps_store_rows()) prior.store->delete_unvisited(prior.state.seen);
  if (bulk) sqlite_create_indexes(*store);

  write_meta(*store, stub);
  commit_scan(*store, tx, journal, bulk, after_commit);
  return stub;
}

}  // namespace

json::Object InfoGraphStub::to_json() const {
  return json::Object{{keys::kRoot, root},
                      {keys::kBackend, "sqlite"},
                      {keys::kDbPath, db_path},
                      {keys::kNodeCount, node_count},
                      {keys::kEdgeCount, edge_count},
                      {keys::kFileCount, file_count},
                      {keys::kSymbolCount, symbol_count},
                      {keys::kNodes, json::Array{}},
                      {keys::kEdges, json::Array{}}};
}

InfoGraphStub scan_to_sqlite(const fs::path& root, const fs::path& db_path,
                             const json::Object* existing_nodes, const SqliteScanHooks* hooks,
                             unsigned workers) {
  return run_scan(root, db_path, false, existing_nodes, hooks, nullptr, workers);
}

InfoGraphStub scan_to_sqlite_reusing_store(const fs::path& root, const fs::path& db_path,
                                           const SqliteScanHooks* hooks,
                                           const std::function<void()>& after_commit, unsigned workers) {
  return run_scan(root, db_path, true, nullptr, hooks, after_commit ? &after_commit : nullptr, workers);
}

}  // namespace quorvel::scanweave
