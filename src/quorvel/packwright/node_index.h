// One pass over the graph's nodes for everything a pack looks up there: the
// first node of each chosen id and base file, and the symbol nodes of each
// chosen base file, in node order. The sections then read these lists
// instead of walking the whole node list once per file and section (up to
// sixteen walks of a graph of hundreds of thousands of nodes). A walk that
// would have met a node that is not a map fails as it would have.
//
// A graph loaded for packing holds only a few members of each node, and a
// mark of each (NodeMark): the pass then reads the marks, a few bytes a node
// in one block, instead of every node; the symbol nodes it finds by their
// path's hash are candidates, confirmed one by one on the whole node, read
// back from the graph's file, as a section comes to them. Internal to
// packwright.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

class NodeIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Indexes `nodes` for the texts in `ids` (matched against node ids) and
  // `base_files` (matched against the "path" of symbol nodes). `packed`,
  // when set, is the graph `nodes` belongs to; its nodes may be partial.
  NodeIndex(const json::Array& nodes, const std::vector<std::string>& ids,
            const std::vector<std::string>& base_files, const PackGraph* packed = nullptr);

  // Position of the first node whose "id" is `id`, kNone when there is none
  // or `id` was not indexed.
  std::size_t first_with_id(std::string_view id) const;
  // Positions that may be symbol nodes of `base_file`, in node order: each
  // one is, unless is_symbol_of says otherwise.
  const std::vector<std::size_t>& symbols_of(std::string_view base_file) const;
  // Whether node `i` (from symbols_of) is a symbol node of `base_file`.
  // Throws json::ParseError when a node cannot be read back.
  bool is_symbol_of(std::size_t i, std::string_view base_file) const;
  // Node `i` as held: whole, or with only the members of a lean load.
  const json::Object& node(std::size_t i) const { return (*nodes_)[i].as_object(); }
  // Node `i` with every member, read back once from a lean graph's file.
  // Throws json::ParseError when it cannot be read back.
  const json::Object& whole(std::size_t i) const;

  // Throws json::TypeError when a walk from the start that ends at node
  // `stop` (kNone: at the end) meets a node that is not a map.
  void check_walk_to(std::size_t stop) const;

 private:
  struct Wanted {
    std::string text;
    std::uint32_t hash = 0;
    std::size_t first = kNone;        // for ids
    std::vector<std::size_t> symbols; // for base files
  };
  static const Wanted* lookup(const std::vector<Wanted>& list, std::string_view s);
  void walk_nodes();
  void walk_marks(const std::vector<NodeMark>& marks);
  const json::Array* nodes_;
  const fer::LeanGraph* lean_ = nullptr;  // set when the nodes are partial
  bool candidates_ = false;               // symbols_of may hold other nodes
  mutable std::unordered_map<std::size_t, json::Value> read_back_;
  std::vector<Wanted> ids_, bases_;
  std::size_t first_non_map_ = kNone;
};

// The mark of one node as NodeIndex reads it.
NodeMark mark_of(const json::Value& node);

}  // namespace quorvel::packwright
