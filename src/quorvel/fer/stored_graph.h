// fer's stored graph: the data directory is created on demand, and
// load_graph returns the graph stored there or builds and stores it with a
// first scan of the default project root.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/json.h"
#include "quorvel/common/locations.h"
#include "quorvel/common/parallel.h"

namespace quorvel::fer {

// Creates the data directory with its missing parents; an existing
// directory is fine. Throws std::filesystem::filesystem_error (e.g. a file
// in its place).
void ensure_data_dir(const locations::Locations& loc);

// True when an entry exists at `graph_json` (links followed; a dangling
// link counts as missing, so a first scan replaces it). Throws
// std::filesystem::filesystem_error when it cannot be examined at all.
bool graph_file_exists(const std::filesystem::path& graph_json);

// The graph at loc.graph_json (one leading byte-order mark dropped, strict
// UTF-8, must be a JSON object), or, when no such file exists, a first scan
// of loc.default_root written there atomically and returned. Throws on any
// failure (unreadable, invalid, not an object, write failure, and a
// default root that is not a directory when a first scan is due: then
// nothing is stored). A first scan runs on `workers` threads (a program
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
  // std::out_of_range for a position past the nodes.
  json::Value node_at(std::size_t i) const;
  // The graph itself, for a caller that never needs a content back (the
  // placeholders stay placeholders).
  json::Value release_graph() && { return std::move(graph_); }
  // Replaces every placeholder inside `v` (at any depth) with the text it
  // stands for, read from the file that was loaded (the same file even if
  // it has been replaced since). Throws json::ParseError when it cannot be
  // read back.
  void restore(json::Value& v) const { texts_.restore(v); }
  // Rows that retrieval built from this graph's nodes ("files" of its
  // result) made what they are for whole nodes: a ranked row (one with
  // "_score") becomes its node's members without "content", then "_score",
  // "_role" and "_intent" as the row holds them; a row that is a node
  // unchanged becomes the whole node. Nothing to do unless loaded with
  // NodeFields::Ranked. Throws json::ParseError when a node cannot be read
  // back.
  void restore_rows(json::Array& rows) const;
  // The same when the position of each ranked row's node is known
  // (RetrieveResult::file_nodes, one per row): those nodes are read back
  // without a search through the graph's nodes for them.
  void restore_rows(json::Array& rows, const std::vector<std::size_t>& from_nodes) const;

 private:
  friend LeanGraph load_lean_graph_at(const std::filesystem::path&, const std::filesystem::path&,
                                      const std::filesystem::path&, NodeFields, const NodeHook&,
                                      const ReadPlan&);
  json::Value graph_;
  json::DeferredTexts texts_;
  // With NodeFields::Ranked or Located: where each node of "nodes" lies in
  // the file.
  std::vector<json::ParseOptions::Span> node_spans_;
  bool ranked_only_ = false;
};

// load_graph for retrieval: same rules and failures, contents deferred.
// A first scan is stored and then read back from the file like any stored
// graph. `on_node`, when set, sees every node as it is loaded. Large files
// are read on `plan.workers` threads.
LeanGraph load_lean_graph(const locations::Locations& loc, NodeFields fields = NodeFields::All,
                          const NodeHook& on_node = {}, const ReadPlan& plan = {});
LeanGraph load_lean_graph_at(const std::filesystem::path& graph_json,
                             const std::filesystem::path& data_dir,
                             const std::filesystem::path& default_root,
                             NodeFields fields = NodeFields::All, const NodeHook& on_node = {},
                             const ReadPlan& plan = {});

}  // namespace quorvel::fer
