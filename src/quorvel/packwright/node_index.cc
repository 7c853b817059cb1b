// The pack's one pass over the graph's nodes.
#include "quorvel/packwright/node_index.h"

#include <algorithm>

#include "quorvel/fer/scoring.h"

namespace quorvel::packwright {

namespace {

// A handful of wanted texts: compared by length first, so most node texts
// are dismissed without touching their bytes.
template <class W>
W* find_in(std::vector<W>& list, std::string_view s) {
  for (W& w : list) {
    if (w.text.size() == s.size() && w.text == s) return &w;
  }
  return nullptr;
}

}  // namespace

NodeIndex::NodeIndex(const json::Array& nodes, const std::vector<std::string>& ids,
                     const std::vector<std::string>& base_files, const fer::LeanGraph* lean)
    : nodes_(&nodes), lean_(lean != nullptr && lean->partial_nodes() ? lean : nullptr) {
  for (const std::string& id : ids) {
    if (!find_in(ids_, id)) ids_.push_back({id});
  }
  for (const std::string& b : base_files) {
    if (!find_in(bases_, b)) bases_.push_back({b});
  }
  // The pass is bound by memory latency: each node's keys live in their own
  // block. Asking for the blocks a few nodes ahead overlaps those misses.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + AHEAD < nodes.size() && nodes[i + AHEAD].is_object()) {
      const char* block = reinterpret_cast<const char*>(nodes[i + AHEAD].as_object().items().data());
      __builtin_prefetch(block);
      __builtin_prefetch(block + 64);
      __builtin_prefetch(block + 128);
      __builtin_prefetch(block + 192);
    }
    if (!nodes[i].is_object()) {
      if (first_non_map_ == NONE) first_non_map_ = i;
      continue;
    }
    const json::Object& node = nodes[i].as_object();
    if (const json::Value* id = fer::member(node, "id"); id != nullptr && id->is_string()) {
      if (Wanted* w = find_in(ids_, id->as_string()); w != nullptr && w->first == NONE) w->first = i;
    }
    const json::Value* kind = fer::member(node, "kind");
    if (kind == nullptr || !kind->is_string() || !fer::equals(kind->as_string(), "symbol")) continue;
    const json::Value* path = fer::member(node, "path");
    if (path == nullptr || !path->is_string()) continue;
    if (Wanted* w = find_in(bases_, path->as_string()); w != nullptr) w->symbols.push_back(i);
  }
}

const json::Object& NodeIndex::whole(std::size_t i) const {
  if (lean_ == nullptr) return node(i);
  auto it = read_back_.find(i);
  if (it == read_back_.end()) it = read_back_.emplace(i, lean_->node_at(i)).first;
  return it->second.as_object();
}

const NodeIndex::Wanted* NodeIndex::lookup(const std::vector<Wanted>& list, std::string_view s) {
  for (const Wanted& w : list) {
    if (w.text == s) return &w;
  }
  return nullptr;
}

std::size_t NodeIndex::first_with_id(std::string_view id) const {
  const Wanted* w = lookup(ids_, id);
  return w ? w->first : NONE;
}

const std::vector<std::size_t>& NodeIndex::symbols_of(std::string_view base_file) const {
  static const std::vector<std::size_t> none;
  const Wanted* w = lookup(bases_, base_file);
  return w ? w->symbols : none;
}

void NodeIndex::check_walk_to(std::size_t stop) const {
  if (first_non_map_ != NONE && (stop == NONE || first_non_map_ < stop)) {
    throw json::TypeError("a graph node is not a map");
  }
}

}  // namespace quorvel::packwright
