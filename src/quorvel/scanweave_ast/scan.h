// The syntax-tree builder's scan driver: one file node per accepted file
// (reused from an earlier graph when the file's text is unchanged), its
// import edges, its symbol nodes with their "contains" edges, then the
// structural-peer edges; and the graph file it is stored in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/walk.h"

namespace quorvel::scanweave_ast {

// A file larger than this many bytes is not read: the regex builder's limit.
using scanweave::MAX_FILE_BYTES;
// Code points of a fresh file node's text kept in its "content": the same
// as the regex builder's.
using scanweave::MAX_CONTENT_CHARS;
// Extensions whose files go through symbol extraction.
inline constexpr std::array<std::string_view, 7> SYMBOL_EXTS = {
    ".ts", ".tsx", ".js", ".jsx", ".py", ".php", ".go"};

// The graph record: the regex builder's record plus whether the syntax-tree
// grammars served ("ast_mode", stored after "edges").
struct AstGraph {
  scanweave::InfoGraph graph;
  bool ast_mode = false;
  // The files whose parse passed a bound of its budget (their symbols and
  // imports came from the fallbacks), with the bound, in walk order; not
  // stored.
  std::vector<std::pair<std::string, GiveUp>> abandoned_parses;
};

// What one file contributes, before ids are made unique across files.
struct FileScan {
  std::string file_id;
  std::vector<scanweave::Node> nodes;  // the file node, then its symbol nodes
  std::vector<scanweave::Edge> edges;  // import edges, then "contains" edges
  GiveUp given_up = GiveUp::none;      // the fallbacks served: its parse passed this bound
};

// The read-only inputs every file is scanned with; scan_file keeps no other
// state, so files may be scanned in any order or at once.
struct FileScanContext {
  std::filesystem::path root;           // as the caller passed it
  std::filesystem::path root_resolved;  // every link resolved; no file outside it is read
  const json::Object* prior = nullptr;  // earlier file nodes by id, or none
  const Grammars* grammars = nullptr;
};

// One walked file, or nothing when it is skipped: larger than
// MAX_FILE_BYTES, not a regular file, unreadable, or (opened by its path
// again) no longer within ctx.root_resolved. Throws ScanError for a
// malformed earlier entry; failures of the extractors propagate.
std::optional<FileScan> scan_file(const WalkedFile& file, const FileScanContext& ctx);

// Scans `root` (the callers pass it absolute and resolved) with `grammars`,
// its files parsed on `workers` threads (the graph is the same whatever
// their number). `existing_nodes` maps file ids to file nodes of an earlier
// graph; absent and empty behave the same. A file id met a second time is
// dropped, so ids are unique. Writes and prints nothing. Throws ScanError
// for a malformed earlier entry; other failures propagate.
AstGraph scan(const std::filesystem::path& root, const json::Object* existing_nodes,
              const Grammars& grammars, unsigned workers = parallel::processor_count());

// The file nodes of the graph file at `path` (a regular file, not a link),
// keyed by id, for reuse: UTF-8 with a leading byte-order mark skipped. Any
// failure (unreadable, not JSON, a non-map element, a file node without an
// id) gives an empty map: an unusable previous graph is no previous graph.
json::Object previous_file_nodes(const std::filesystem::path& path);

// Writes the graph atomically as indented JSON (ASCII only, no final
// newline) with "ast_mode" last, its text formatted on `workers` threads.
// Throws a file or write error.
void write_graph(const std::filesystem::path& path, const AstGraph& graph,
                 unsigned workers = parallel::processor_count());

}  // namespace quorvel::scanweave_ast
