// The per-file steps shared by the in-memory scan and the streaming SQLite
// scan: size test and read, id, extension, hash, reuse or fresh node,
// relations and symbols.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::scanweave::detail {

struct FileScanState {
  std::filesystem::path root_resolved;
  PriorNodes* prior = nullptr;           // nullptr: nothing to reuse
  std::unordered_set<std::string> seen;  // file ids already produced
  std::string read_buffer;               // file bytes, reused from file to file
  std::string dir;                       // directory of the previous file, as walked
  std::filesystem::path dir_resolved;    // and resolved
};

// Appends the file node of `path`, then its relation edges, its symbol
// nodes and their "contains" edges. Returns false, appending nothing, when
// the file is skipped: larger than MAX_FILE_BYTES, unreadable, not a
// regular file, or its id was produced before. `symbols` receives the
// number of symbol nodes appended.
bool scan_one_file(const std::filesystem::path& path, FileScanState& state,
                   std::vector<Node>& nodes, std::vector<Edge>& edges, std::size_t& symbols);

}  // namespace quorvel::scanweave::detail
