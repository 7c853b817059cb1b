// The scan driver: builds a project's whole information graph in memory,
// reusing the stored keywords, summary, content and size of files whose
// hash is unchanged since an earlier scan. Other programs call scan() as a
// library function; write_graph_json() stores a graph as the graph file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/block_list.h"
#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave {

// A scan that cannot go on: a prior entry that is not a map, or a reused
// entry without "id". Other failures propagate with their own types.
struct ScanError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The graph record. Nodes are in build order (each file node followed by its
// symbol nodes); edges are already de-duplicated. A scan leaves one block of
// nodes and one of edges per file, as its workers built them.
struct InfoGraph {
  std::string root;
  BlockList<Node> nodes;
  BlockList<Edge> edges;
  std::int64_t symbol_count = 0;  // nodes whose kind is "symbol"

  std::int64_t node_count() const { return std::int64_t(nodes.size()); }
  std::int64_t edge_count() const { return std::int64_t(edges.size()); }
  std::int64_t file_count() const { return node_count() - symbol_count; }

  // root, node_count, edge_count, file_count, symbol_count, nodes, edges.
  json::Object to_json() const;
};

// File nodes of an earlier scan, consulted by file id.
class PriorNodes {
 public:
  virtual ~PriorNodes() = default;
  // The stored entry for `id` when its "file_hash" equals `hash`, else
  // nullptr. The pointer stays valid until the next call. Throws ScanError
  // when the entry for `id` is not a map.
  virtual const json::Object* match(const std::string& id, std::string_view hash) = 0;
  // How many entries there are (0: nothing can be reused).
  virtual std::size_t size() const = 0;
  // True when a matched entry's stored values may be moved into the graph
  // (the owner discards the entries after the scan).
  virtual bool consumable() const { return false; }
  // The text held by `v`, a text value of a matched entry: moved out when
  // consumable, and read back from where the entries were loaded when it
  // was left there.
  virtual std::string take_text(const json::Value& v) {
    if (consumable()) return std::move(const_cast<json::Value&>(v).as_string());
    return v.as_string();
  }
};

// Prior nodes held as a map from file id to serialised file node.
class JsonPriorNodes final : public PriorNodes {
 public:
  explicit JsonPriorNodes(const json::Object& nodes) : nodes_(nodes) {}
  JsonPriorNodes(json::Object& nodes, bool consume, const json::DeferredTexts* texts = nullptr)
      : nodes_(nodes), consume_(consume), texts_(texts) {}
  const json::Object* match(const std::string& id, std::string_view hash) override;
  std::size_t size() const override { return nodes_.size(); }
  bool consumable() const override { return consume_; }
  std::string take_text(const json::Value& v) override;

 private:
  const json::Object& nodes_;
  bool consume_ = false;
  const json::DeferredTexts* texts_ = nullptr;
};

class PreviousNodes;
namespace detail {
class PriorFeed;
PreviousNodes read_previous_file_nodes(const std::filesystem::path& path, PriorFeed* feed);
}  // namespace detail

// The file nodes of an earlier graph file, for a re-scan. Only each file
// node's id, stored hash and place in the file are held; a node is read
// back whole from that file when an unchanged file reuses it. Lookups only
// read, so several threads may make them at once.
class PreviousNodes {
 public:
  // How many file nodes there are (0: nothing can be reused).
  std::size_t size() const { return entries_.size(); }
  // The ids of the file nodes, sorted.
  std::vector<std::string> ids() const;
  // Where the stored node of `id` begins in the file; nothing when there is
  // none.
  std::optional<std::size_t> offset(const std::string& id) const;
  // The stored node of `id` read back from the file into `room` (grown as
  // needed and never shrunk, so a caller reading many nodes reuses it);
  // nothing when there is none, or when what is read back is not the file
  // node of `id` with the hash it was read with (the file was rewritten in
  // place since): a node read back is never trusted further than that.
  std::optional<json::Object> stored(const std::string& id, std::string& room) const;
  // The node reused for the unchanged file `file_id` (see reuse_file_node)
  // when its stored node's "file_hash" equals `hash`, read back through
  // `room`; nothing when no node matches, the match cannot be reused or
  // what is read back is no longer that node (see stored).
  std::optional<Node> reuse(const std::string& file_id, const std::string& ext, std::int64_t size,
                            std::string_view fresh_content, const std::string& hash, std::string& room) const;

  struct Entry {
    bool has_hash = false;  // "file_hash" is text: only then can the node match
    std::string hash;
    json::ParseOptions::Span span;  // the whole node, in the file
  };

 private:
  friend class detail::PriorFeed;
  friend PreviousNodes detail::read_previous_file_nodes(const std::filesystem::path& path,
                                                        detail::PriorFeed* feed);
  std::unordered_map<std::string, Entry> entries_;
  // The file that was read, kept open: the nodes are read back from it even
  // once the new graph has replaced it. Shared with a scan that reads nodes
  // back while the file is still being read.
  std::shared_ptr<const files::UniqueFd> fd_;
};

// Scans `root` (used as passed: not checked; a root that is not a directory
// gives an empty graph). `existing_nodes` maps file ids to file nodes of an
// earlier scan; absent and empty behave the same. A file id met a second
// time (a directory reached through a link as well) is skipped, so ids are
// unique. Writes nothing. Throws ScanError for a malformed prior entry;
// errors of the per-file services propagate. The files are scanned on
// `workers` threads (1: all on the calling thread); the graph is the same
// whatever their number. So for every function below that takes `workers`.
InfoGraph scan(const std::filesystem::path& root, const json::Object* existing_nodes = nullptr,
               unsigned workers = parallel::processor_count());
// The same, taking the map over: the stored values of reused files are moved
// into the graph instead of copied, so old content is never held twice.
InfoGraph scan(const std::filesystem::path& root, json::Object&& existing_nodes,
               unsigned workers = parallel::processor_count());
// The same with the previous graph's file nodes still being read (by
// previous_file_nodes on another thread): nothing waits for them. Files
// worked on once they are ready are matched at once (a reused node's fresh
// keywords and summary are never worked out); the files committed before
// are matched once the scan is done, so reading them overlaps the walk and
// the workers.
InfoGraph scan(const std::filesystem::path& root, std::future<PreviousNodes> previous,
               unsigned workers = parallel::processor_count());
// The same with the file nodes of the graph file at `graph_file` (as
// previous_file_nodes reads them), read on a thread of their own and handed
// to the workers node by node as the reader meets them. The graph file lists
// the files in the order the walk finds them, so on an unchanged tree a
// worker finds its file's node already read, or waits for the reader to
// reach it: nearly every unchanged file is matched before its keywords and
// summary would be worked out. A worker waits only while the reader is not
// yet a little past the file's own place in the walk; a file not found by
// then is matched at the scan's end. Nodes are used as soon as they are read,
// before the file is known to be whole: should the rest of the file undo a
// reuse (a later node of the same id, a broken file), the tree is scanned
// once more against what the file finally gives.
InfoGraph rescan(const std::filesystem::path& root, const std::filesystem::path& graph_file,
                 unsigned workers = parallel::processor_count());

// The file node reused from `e`, the stored entry `prior` matched for an
// unchanged file: its stored values (texts taken through `prior`), a missing
// key falling back to the fresh value (`file_id`, `ext`, `size`,
// `fresh_content`, "file", no keywords, no summary), file_hash always
// `hash`. Nothing when a stored value has a type a node cannot hold: such an
// entry counts as changed. Throws ScanError when `e` has no "id".
std::optional<Node> reuse_file_node(const json::Object& e, PriorNodes& prior, const std::string& file_id,
                                    const std::string& ext, std::int64_t size,
                                    std::string_view fresh_content, const std::string& hash);

// Writes `graph` to `path` as indented JSON (2 spaces, ASCII only, no final
// newline), streamed into a temporary file that replaces `path` only when
// complete. The text is formatted on `workers` threads, and is the same
// whatever their number. Throws std::filesystem::filesystem_error or
// std::runtime_error.
void write_graph_json(const std::filesystem::path& path, const InfoGraph& graph,
                      unsigned workers = parallel::processor_count());
// The same with the members of `trailing` after "edges" (a builder's own
// additions to the record).
void write_graph_json_with(const std::filesystem::path& path, const InfoGraph& graph,
                           const json::Object& trailing, unsigned workers = parallel::processor_count());
// The same, calling `before_replacing` once the text is complete and before
// it is synced and replaces `path`; what it throws abandons the write.
void write_graph_json_with(const std::filesystem::path& path, const InfoGraph& graph,
                           const json::Object& trailing, const std::function<void()>& before_replacing,
                           unsigned workers = parallel::processor_count());

// The file nodes of the graph file at `path`, keyed by id, for a re-scan:
// strict UTF-8, a leading byte-order mark fails. Any failure (missing file,
// invalid JSON, a non-map element, a file element without a usable id)
// gives no nodes; elements without "kind" are passed over; a repeated id
// takes its last node. The whole file is checked, but of each node only its
// kind, id and hash are built: the rest stays in the file.
PreviousNodes previous_file_nodes(const std::filesystem::path& path);

}  // namespace quorvel::scanweave
