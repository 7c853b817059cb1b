// fer's stored graph: the data directory is created on demand, and
// load_graph returns the graph stored there or builds and stores it with a
// first scan of the default project root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/json.h"
#include "quorvel/common/locations.h"
#include "quorvel/common/parallel.h"

namespace quorvel::fer {

// The stored graph changed while it was read: another run rewrote it in
// place during the parse, or before the nodes and texts left in the file
// were read back. What was read may mix two graphs, so it is not used; the
// message ends "changed while read".
struct GraphChanged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `read` (a load of the stored graph and everything read back from it
// afterwards) and, when the graph changed underneath it, runs it once more
// from the start; a second change reaches the caller. So a graph rewritten
// in place while it is read gives one graph's answer or the error, never a
// row ranked on one graph and shown from another.
template <class Read>
auto read_consistently(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const GraphChanged&) {
  }
  return read();
}

// For tests: called with the stored graph's path after each parse of it,
// just before the reader checks that the file did not change meanwhile
// (`after_parse`), and before each read-back of a node or texts from it
// (not `after_parse`). Lets a test rewrite the file while it is read.
// nullptr: none.
using ReadHook = std::function<void(const std::filesystem::path& graph_json, bool after_parse)>;
void set_read_hook_for_testing(ReadHook hook);

// Creates the data directory with its missing parents; an existing
// directory is fine. Throws std::filesystem::filesystem_error (e.g. a file
// in its place).
void ensure_data_dir(const locations::Locations& loc);

// No graph is stored: nothing is found at the graph's path when it is
// opened to be read (a dangling or looping link counts as nothing, so a
// first scan replaces it). The loaders below decide this by that one open,
// never by an earlier look, so a graph removed meanwhile is either read
// whole or not there at all.
struct GraphNotStored : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the failure of a load that finds nothing where a graph was stored
// a moment before (another run removed it).
[[noreturn]] void throw_removed_once_stored(const std::filesystem::path& graph_json);

// The graph at loc.graph_json (one leading byte-order mark dropped, strict
// UTF-8, must be a JSON object), or, when no such file exists, a first scan
// of loc.default_root written there atomically and returned. Throws on any
// failure (unreadable, invalid, not an object, write failure, and a
// default root that is not a directory when a first scan is due: then
// nothing is stored). A file that changes while it is parsed is parsed
// again, once; GraphChanged when it changes again. A first scan runs on `workers` threads (a program
// passes its Context::workers()).
json::Value load_graph(const locations::Locations& loc, unsigned workers = parallel::processor_count());

// The same against explicit locations (for tests and other callers).
json::Value load_graph_at(const std::filesystem::path& graph_json,
                          const std::filesystem::path& data_dir,
                          const std::filesystem::path& default_root,
                          unsigned workers = parallel::processor_count());

// How much of each node a lean load keeps in memory.
enum class NodeFields {
  // Every member; "content" stays in the file (the packer and the launcher
  // read the other members of the nodes they pack).
  All,
  // Only the members ranking reads (kRankedNodeKeys); the rest of each node
  // stays in the file until restore_rows reads back the few rows shown.
  Ranked,
  // The ranked members; "path" too while the load's node hook sees the
  // node, so that the packer can note which file each symbol node belongs
  // to. It reads the rest of the few nodes it shows with node_at.
  Located,
};

// Called with each element of the graph's "nodes" list as soon as it is
// loaded, with its position in the list (a repeated "nodes" key starts over
// at 0: the last list is the one kept).
using NodeHook = std::function<void(std::size_t i, const json::Value& node)>;

// The node members retrieval reads to rank nodes; every other member of a
// node only reaches the output through a row.
inline constexpr std::string_view kRankedNodeKeys[] = {keys::kId,      keys::kKind,     keys::kExt,
                                                       keys::kSummary, keys::kKeywords, keys::kConfidence};

// How a stored graph is read for retrieval: on how many threads (a program
// passes its Context::workers(); a first scan uses as many), and from what
// file size on starting them is worth it; run_bytes sets the size of the
// pieces each thread takes (0: chosen from the file's size).
struct ReadPlan {
  unsigned workers = parallel::processor_count();
  std::size_t min_bytes = std::size_t(1) << 20;
  std::size_t run_bytes = 0;
};

// What tells one version of a file from another: its size and its
// modification and change times (a rewrite in place keeps the inode, and
// moves the change time, which no one can set back). Its link count too:
// the file renamed over or removed moves the change time alone, and what
// was loaded is still read from it.
struct FileStamp {
  std::uint64_t dev = 0, ino = 0, links = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
};

// A stored graph loaded for retrieval. Retrieval never reads a node's
// "content", and contents are most of a graph file, so they are left in the
// file: each "content" text in `graph` is a placeholder until restore()
// reads it back. Everything else is as load_graph gives it, except that with
// NodeFields::Ranked or Located each node holds only its ranked members.
class LeanGraph {
 public:
  LeanGraph() = default;
  // A graph held whole (a fresh scan's): its nodes are what node_at gives.
  explicit LeanGraph(json::Value whole) : graph_(std::move(whole)) {}
  const json::Value& graph() const { return graph_; }
  // Whether the nodes of graph() hold only some of their members.
  bool partial_nodes() const { return ranked_only_; }
  // Node `i` of "nodes" with every member: for partial nodes read back
  // from the file that was loaded ("content" included), for whole nodes a
  // copy of graph()'s. Throws json::ParseError when it cannot be read back,
  // std::out_of_range for a position past the nodes. Every read-back below
  // throws GraphChanged when the file loaded has changed since (it is still
  // read from where it was loaded when it has been replaced by a rename).
  json::Value node_at(std::size_t i) const;
  // The graph itself, for a caller that never needs a content back (the
  // placeholders stay placeholders).
  json::Value release_graph() && { return std::move(graph_); }
  // Replaces every placeholder inside `v` (at any depth) with the text it
  // stands for, read from the file that was loaded (the same file even if
  // it has been replaced since). Throws json::ParseError when it cannot be
  // read back.
  void restore(json::Value& v) const;
  // Rows that retrieval built from this graph's nodes ("files" of its
  // result) made what they are for whole nodes: a ranked row (one with
  // "_score") becomes its node's members without "content", then "_score",
  // "_role" and "_intent" as the row holds them; a row that is a node
  // unchanged becomes the whole node. Nothing to do unless loaded with
  // NodeFields::Ranked. Throws json::ParseError when a node cannot be read
  // back; after GraphChanged the rows may be part restored, of no use.
  void restore_rows(json::Array& rows) const;
  // The same when the position of each ranked row's node is known
  // (RetrieveResult::file_nodes, one per row): those nodes are read back
  // without a search through the graph's nodes for them.
  void restore_rows(json::Array& rows, const std::vector<std::size_t>& from_nodes) const;

 private:
  friend std::optional<LeanGraph> load_stored_lean_graph_at(const std::filesystem::path&, NodeFields,
                                                            const NodeHook&, const ReadPlan&);
  // Throws GraphChanged when the file loaded is no longer the version
  // parsed (nothing to check for a graph held whole).
  void check_unchanged() const;
  // Node `i` read back from the file; a read that fails on a file changed
  // since throws GraphChanged.
  json::Value read_node(std::size_t i) const;
  json::Value graph_;
  json::DeferredTexts texts_;
  // The file loaded (its own descriptor; texts_ reads through another) and
  // its stamp when it was parsed. Not open for a graph held whole.
  files::UniqueFd file_;
  FileStamp stamp_;
  std::filesystem::path path_;
  // With NodeFields::Ranked or Located: where each node of "nodes" lies in
  // the file.
  std::vector<json::ParseOptions::Span> node_spans_;
  bool ranked_only_ = false;
};

// load_graph for retrieval: same rules and failures, contents deferred.
// A first scan is stored and then read back from the file like any stored
// graph. `on_node`, when set, sees every node as it is loaded. Large files
// are read on `plan.workers` threads. A file that changes while it is
// parsed throws GraphChanged at once: a caller runs the load and all it
// reads back afterwards in read_consistently.
LeanGraph load_lean_graph(const locations::Locations& loc, NodeFields fields = NodeFields::All,
                          const NodeHook& on_node = {}, const ReadPlan& plan = {});
LeanGraph load_lean_graph_at(const std::filesystem::path& graph_json,
                             const std::filesystem::path& data_dir,
                             const std::filesystem::path& default_root,
                             NodeFields fields = NodeFields::All, const NodeHook& on_node = {},
                             const ReadPlan& plan = {});

// The stored graph loaded as load_lean_graph_at loads it, or nullopt when
// none is stored (GraphNotStored's rule): never a scan, for a caller that
// makes the first scan itself.
std::optional<LeanGraph> load_stored_lean_graph_at(const std::filesystem::path& graph_json,
                                                   NodeFields fields = NodeFields::All,
                                                   const NodeHook& on_node = {},
                                                   const ReadPlan& plan = {});

}  // namespace quorvel::fer
