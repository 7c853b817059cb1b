// The pack's one pass over the graph's nodes, or over their marks.
#include "quorvel/packwright/node_index.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "quorvel/common/graph_keys.h"
#include "quorvel/fer/scoring.h"

namespace quorvel::packwright {

namespace {

std::uint32_t hash_text(std::string_view s) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(s));
}

// A handful of wanted texts: compared by length first, so most node texts
// are dismissed without touching their bytes.
template <class W>
W* find_in(std::vector<W>& list, std::string_view s) {
  for (W& w : list) {
    if (w.text.size() == s.size() && w.text == s) return &w;
  }
  return nullptr;
}

// The node's "id" when it is text.
const std::string* id_text(const json::Object& node) {
  const json::Value* id = fer::member(node, keys::kId);
  return id != nullptr && id->is_string() ? &id->as_string() : nullptr;
}

// The "path" of a symbol node when it is text; nullptr for other nodes.
const std::string* symbol_path(const json::Object& node) {
  const json::Value* kind = fer::member(node, keys::kKind);
  if (kind == nullptr || !kind->is_string() || !fer::equals(kind->as_string(), "symbol")) {
    return nullptr;
  }
  const json::Value* path = fer::member(node, keys::kPath);
  return path != nullptr && path->is_string() ? &path->as_string() : nullptr;
}

// One bit per hash value modulo 64: most marks are dismissed by one test.
std::uint64_t hash_bits(const std::vector<std::uint32_t>& hashes) {
  std::uint64_t bits = 0;
  for (std::uint32_t h : hashes) bits |= std::uint64_t(1) << (h & 63);
  return bits;
}

bool has_bit(std::uint64_t bits, std::uint32_t h) { return (bits >> (h & 63)) & 1; }

}  // namespace

NodeMark mark_of(const json::Value& node) {
  NodeMark m;
  if (!node.is_object()) return m;
  m.flags = NodeMark::kMap;
  const json::Object& o = node.as_object();
  if (const std::string* id = id_text(o)) {
    m.flags |= NodeMark::kId;
    m.id = hash_text(*id);
  }
  if (const std::string* path = symbol_path(o)) {
    m.flags |= NodeMark::kSymbol;
    m.path = hash_text(*path);
  }
  return m;
}

namespace {

// Retrieval reads the ranked members of every node, and the pack only the
// ids of the rows it is given and what the marks hold; the rest of each
// node stays in the graph file until the pack shows it. `load` is given
// what to keep and the hook that marks each node.
template <class Load>
auto load_marked(PackGraph& g, Load&& load) {
  return load(fer::NodeFields::Located, [&g](std::size_t i, const json::Value& node) {
    g.marks.resize(i);  // a repeated list starts over
    g.marks.push_back(mark_of(node));
  });
}

}  // namespace

PackGraph load_pack_graph_at(const std::filesystem::path& graph_json,
                             const std::filesystem::path& data_dir,
                             const std::filesystem::path& default_root, unsigned workers) {
  PackGraph g;
  g.graph = load_marked(g, [&](fer::NodeFields fields, const fer::NodeHook& hook) {
    return fer::load_lean_graph_at(graph_json, data_dir, default_root, fields, hook, fer::ReadPlan{workers});
  });
  return g;
}

std::optional<PackGraph> load_stored_pack_graph_at(const std::filesystem::path& graph_json,
                                                   unsigned workers) {
  PackGraph g;
  std::optional<fer::LeanGraph> lean = load_marked(g, [&](fer::NodeFields fields, const fer::NodeHook& hook) {
    return fer::load_stored_lean_graph_at(graph_json, fields, hook, fer::ReadPlan{workers});
  });
  if (!lean) return std::nullopt;
  g.graph = std::move(*lean);
  return g;
}

PackGraph load_pack_graph(const locations::Locations& loc, unsigned workers) {
  return load_pack_graph_at(loc.graph_json, loc.data_dir, loc.default_root, workers);
}

NodeIndex::NodeIndex(const json::Array& nodes, const std::vector<std::string>& ids,
                     const std::vector<std::string>& base_files, const PackGraph* packed)
    : nodes_(&nodes) {
  for (const std::string& id : ids) {
    if (!find_in(ids_, id)) ids_.push_back({id, hash_text(id)});
  }
  for (const std::string& b : base_files) {
    if (!find_in(bases_, b)) bases_.push_back({b, hash_text(b)});
  }
  if (packed != nullptr && packed->graph.partial_nodes()) lean_ = &packed->graph;
  // Marks stand for these nodes only when there is one for each.
  if (packed != nullptr && packed->marks.size() == nodes.size()) {
    walk_marks(packed->marks);
  } else {
    walk_nodes();
  }
}

void NodeIndex::walk_nodes() {
  const json::Array& nodes = *nodes_;
  // The pass is bound by memory latency: each node's keys live in their own
  // block. Asking for the blocks a few nodes ahead overlaps those misses.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + kAhead < nodes.size() && nodes[i + kAhead].is_object()) {
      const char* block = reinterpret_cast<const char*>(nodes[i + kAhead].as_object().items().data());
      __builtin_prefetch(block);
      __builtin_prefetch(block + 64);
      __builtin_prefetch(block + 128);
      __builtin_prefetch(block + 192);
    }
    if (!nodes[i].is_object()) {
      if (first_non_map_ == kNone) first_non_map_ = i;
      continue;
    }
    const json::Object& node = nodes[i].as_object();
    if (const std::string* id = id_text(node)) {
      if (Wanted* w = find_in(ids_, *id); w != nullptr && w->first == kNone) w->first = i;
    }
    if (const std::string* path = symbol_path(node)) {
      if (Wanted* w = find_in(bases_, *path); w != nullptr) w->symbols.push_back(i);
    }
  }
}

void NodeIndex::walk_marks(const std::vector<NodeMark>& marks) {
  candidates_ = true;
  std::vector<std::uint32_t> id_hashes, base_hashes;
  for (const Wanted& w : ids_) id_hashes.push_back(w.hash);
  for (const Wanted& w : bases_) base_hashes.push_back(w.hash);
  const std::uint64_t id_bits = hash_bits(id_hashes), base_bits = hash_bits(base_hashes);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const NodeMark m = marks[i];
    if (!(m.flags & NodeMark::kMap)) {
      if (first_non_map_ == kNone) first_non_map_ = i;
      continue;
    }
    // Ids are among the members held, so a hash that matches is checked on
    // the node at once.
    if ((m.flags & NodeMark::kId) && has_bit(id_bits, m.id)) {
      for (Wanted& w : ids_) {
        if (w.hash == m.id && w.first == kNone && *id_text(node(i)) == w.text) w.first = i;
      }
    }
    if ((m.flags & NodeMark::kSymbol) && has_bit(base_bits, m.path)) {
      for (Wanted& w : bases_) {
        if (w.hash == m.path) w.symbols.push_back(i);
      }
    }
  }
}

const json::Object& NodeIndex::whole(std::size_t i) const {
  if (lean_ == nullptr) return node(i);
  auto it = read_back_.find(i);
  if (it == read_back_.end()) it = read_back_.emplace(i, lean_->node_at(i)).first;
  return it->second.as_object();
}

bool NodeIndex::is_symbol_of(std::size_t i, std::string_view base_file) const {
  if (!candidates_) return true;
  const std::string* path = symbol_path(whole(i));
  return path != nullptr && *path == base_file;
}

const NodeIndex::Wanted* NodeIndex::lookup(const std::vector<Wanted>& list, std::string_view s) {
  for (const Wanted& w : list) {
    if (w.text == s) return &w;
  }
  return nullptr;
}

std::size_t NodeIndex::first_with_id(std::string_view id) const {
  const Wanted* w = lookup(ids_, id);
  return w ? w->first : kNone;
}

const std::vector<std::size_t>& NodeIndex::symbols_of(std::string_view base_file) const {
  static const std::vector<std::size_t> none;
  const Wanted* w = lookup(bases_, base_file);
  return w ? w->symbols : none;
}

void NodeIndex::check_walk_to(std::size_t stop) const {
  if (first_non_map_ != kNone && (stop == kNone || first_non_map_ < stop)) {
    throw json::TypeError("a graph node is not a map");
  }
}

}  // namespace quorvel::packwright
