// The symbol index symbol_index.json: symbol id -> line range, body hash,
// confidence and file id, on one line, so a reader holding a symbol id can
// read just that symbol's lines.
#pragma once

#include <cstddef>
#include <filesystem>

#include "quorvel/common/json.h"
#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::scanweave {

// The index of an in-memory graph: its symbol nodes in order; a repeated id
// keeps its first position and its last values.
json::Object symbol_index(const InfoGraph& graph);

// Writes `index` atomically in the one-line form ({} when empty).
void write_symbol_index(const std::filesystem::path& path, const json::Object& index);

// Writes the index of `graph` as write_symbol_index(path, symbol_index(graph))
// does, byte for byte, streamed from the nodes without building the index
// (formatted on `workers` threads); returns the number of entries. Throws a
// file error.
std::size_t write_graph_symbol_index(const std::filesystem::path& path, const InfoGraph& graph,
                                     unsigned workers = parallel::processor_count());

// Streams the index of the store at `db_path` (its symbol rows in row order,
// values as stored) atomically to `path`; returns the number of entries.
// Throws StoreError or a file error.
std::size_t write_symbol_index_from_store(const std::filesystem::path& db_path,
                                          const std::filesystem::path& path);

}  // namespace quorvel::scanweave
