// A scan whose graph file is written while its files are scanned: each
// file's nodes and edges become graph-file text as they arrive in walk
// order, and only that text, the edge keys and the symbol index entries are
// held, never the nodes. The files it writes are byte for byte those that
// write_graph_symbol_index and write_graph_json write for the graph scan()
// returns on the same tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>

#include "quorvel/scanweave/scan.h"

namespace quorvel::scanweave {

class StreamedScan {
 public:
  // Scans `root` as scan(root, std::move(previous)) does, with the same
  // errors; nothing is written yet.
  StreamedScan(const std::filesystem::path& root, std::future<PreviousNodes> previous);
  ~StreamedScan();
  StreamedScan(const StreamedScan&) = delete;
  StreamedScan& operator=(const StreamedScan&) = delete;

  std::int64_t file_count() const;
  std::int64_t symbol_count() const;
  std::int64_t edge_count() const;

  // Writes the symbol index to `index_path` and the graph file to
  // `graph_path`, each atomically, the graph replaced only once the index
  // is in place (the graph is the commit point). Returns the number of
  // index entries. Call once. Throws a file error.
  std::size_t write(const std::filesystem::path& graph_path, const std::filesystem::path& index_path);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace quorvel::scanweave
