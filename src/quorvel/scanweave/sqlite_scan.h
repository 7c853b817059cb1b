// The streaming SQLite scan for large projects: the same per-file steps as
// scan(), with nodes and edges written to the store in batches so only one
// batch is held in memory. The whole scan is one transaction: a failure
// leaves the previous complete graph and its meta rows in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "quorvel/common/json.h"
#include "quorvel/common/parallel.h"

namespace quorvel::scanweave {

// Nodes pending before a batch is written (checked after each whole file).
inline constexpr std::size_t BATCH = 500;

// What the graph file holds when the store holds the graph.
struct InfoGraphStub {
  std::string root;
  std::string db_path;
  std::int64_t node_count = 0;
  std::int64_t edge_count = 0;
  std::int64_t file_count = 0;
  std::int64_t symbol_count = 0;

  // root, backend ("sqlite"), db_path, the four counts, empty nodes, edges.
  json::Object to_json() const;
};

// Walked files from which a store the scan creates is filled in bulk: a
// rollback journal instead of the log, the secondary indexes built at the
// end. On fewer files the workers, not the one writer thread, bound the
// scan, and the syncs of a rollback commit cost more than they save.
inline constexpr std::size_t kBulkFillFiles = 4000;

// Fault injection for tests: called after each batch is written (1-based
// batch number); a throw aborts the scan as a store failure would.
struct SqliteScanHooks {
  std::function<void(std::size_t batch)> after_batch;
  std::size_t bulk_fill_files = kBulkFillFiles;  // tests lower it
};

// Replaces the store's graph at `db_path` (created when missing; its parent
// must exist) with the graph of `root`, reusing unchanged files from
// `existing_nodes` (a map from file id to file node; absent and empty are
// the same). Writes the meta rows root, file_count, symbol_count and
// edge_count as text. Counts are of what is stored: a file id met again is
// skipped. The files are scanned on `workers` threads; what is stored is the
// same whatever their number. Throws StoreError or a per-file error; the
// store then keeps its previous content.
InfoGraphStub scan_to_sqlite(const std::filesystem::path& root, const std::filesystem::path& db_path,
                             const json::Object* existing_nodes = nullptr,
                             const SqliteScanHooks* hooks = nullptr,
                             unsigned workers = parallel::processor_count());

// As scan_to_sqlite, with the store's own file rows as the earlier scan: only
// their ids and hashes are held in memory, and a reused file's stored values
// are read when needed, inside the same transaction. The prior rows count as
// unusable (nothing reused) when any of them cannot be read back, as with
// sqlite_get_existing_nodes. `after_commit`, when given, is called once the
// scan is committed, while the log (when the scan wrote through it) is
// copied into the database on another thread; it may read the store through
// a connection of its own. Its throw is passed on (the scan stays committed).
InfoGraphStub scan_to_sqlite_reusing_store(const std::filesystem::path& root,
                                           const std::filesystem::path& db_path,
                                           const SqliteScanHooks* hooks = nullptr,
                                           const std::function<void()>& after_commit = nullptr,
                                           unsigned workers = parallel::processor_count());

}  // namespace quorvel::scanweave
