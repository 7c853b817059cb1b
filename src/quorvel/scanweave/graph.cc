// The graph records: serialised node forms, edges, file ids and edge
// de-duplication. Key sets and orders here are read by every other program.
#include "quorvel/scanweave/graph.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

// Only the final component is passed on, so a dot in a directory name, as in "a.b/c", gives no
// suffix.
std::string_view path_suffix(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return paths::name_suffix(name);
}

std::string file_ext(std::string_view name) { return text::to_lower(path_suffix(name)); }

// Copies each keyword into a JSON string array, reserving room once.
static json::Array keyword_array(const std::vector<std::string>& keywords) {
  json::Array out;
  out.reserve(keywords.size());
  for (const auto& k : keywords) out.emplace_back(k);
  return out;
}

// Keys go id, kind, path, ext, size, keywords, then the file or symbol keys; write_to must keep
// this same order and branch.
json::Object Node::as_dict() const {
  json::Object d;
  // Six shared keys plus three for a file or seven for a symbol gives 9 or 13, so the object is
  // sized once.
  d.reserve(kind == "file" ? 9 : 13);
  d.set(keys::kId, id);
  d.set(keys::kKind, kind);
  d.set(keys::kPath, path);
  d.set(keys::kExt, ext);
  d.set(keys::kSize, size);
  d.set(keys::kKeywords, keyword_array(keywords));
  // Only a kind of exactly "file" takes this branch; any other kind, an empty one included, gets
  // the symbol keys and its file fields are not written.
  if (kind == "file") {
    d.set(keys::kContent, content);
    d.set(keys::kSummary, summary);
    d.set(keys::kFileHash, file_hash);
    return d;
  }
  d.set(keys::kSymbolType, symbol_type);
  d.set(keys::kName, name);
  d.set(keys::kLineStart, line_start);
  d.set(keys::kLineEnd, line_end);
  d.set(keys::kBodyHash, body_hash);
  d.set(keys::kConfidence, confidence);
  d.set(keys::kExported, exported);
  return d;
}

// Written field by field because building each node's map first cost a
// tenth of a scan of the Python tree (bench/README.md). Keys and order are
// those of as_dict().
void Node::write_to(json::StreamWriter& w) const {
  w.begin_object();
  w.key(keys::kId);
  w.string_value(id);
  w.key(keys::kKind);
  w.string_value(kind);
  w.key(keys::kPath);
  w.string_value(path);
  w.key(keys::kExt);
  w.string_value(ext);
  w.key(keys::kSize);
  w.int_value(size);
  w.key(keys::kKeywords);
  w.begin_array();
  for (const auto& k : keywords) w.string_value(k);
  w.end_array();
  // This test must match the one in as_dict, or one node's streamed and built forms would carry
  // different keys.
  if (kind == "file") {
    w.key(keys::kContent);
    w.string_value(content);
    w.key(keys::kSummary);
    w.string_value(summary);
    w.key(keys::kFileHash);
    w.string_value(file_hash);
  } else {
    w.key(keys::kSymbolType);
    w.string_value(symbol_type);
    w.key(keys::kName);
    w.string_value(name);
    w.key(keys::kLineStart);
    w.int_value(line_start);
    w.key(keys::kLineEnd);
    w.int_value(line_end);
    w.key(keys::kBodyHash);
    w.string_value(body_hash);
    w.key(keys::kConfidence);
    w.string_value(confidence);
    w.key(keys::kExported);
    w.bool_value(exported);
  }
  w.end_object();
}

// Same keys in the same order as Edge::as_dict, written without building the object.
void Edge::write_to(json::StreamWriter& w) const {
  w.begin_object();
  w.key(keys::kFrom);
  w.string_value(from);
  w.key(keys::kTo);
  w.string_value(to);
  w.key(keys::kRel);
  w.string_value(rel);
  w.end_object();
}

json::Object Edge::as_dict() const {
  return json::Object{{keys::kFrom, from}, {keys::kTo, to}, {keys::kRel, rel}};
}

std::string rel_resolved(const fs::path& path, const fs::path& resolved_root) {
  return rel_of_resolved(paths::resolve(path), resolved_root);
}

// A path outside the root falls back to a lexical "../" path; inside it, the root and its
// separator are cut off.
std::string rel_of_resolved(const fs::path& p, const fs::path& resolved_root) {
  if (!paths::is_within(p, resolved_root)) return paths::relative_lexical(p, resolved_root);
  const std::string& ps = p.native();
  const std::string& rs = resolved_root.native();
  // Inside the root with equal lengths means the path is the root itself.
  if (ps.size() == rs.size()) return ".";
  // A root of "/" already ends in the separator: "/x" cuts at 1 to give "x", while root "/r" and
  // "/r/a.py" cut at 3 to give "a.py".
  std::size_t cut = (rs == "/") ? 1 : rs.size() + 1;
  return ps.substr(cut);
}

// Resolves the root on every call; callers with many paths resolve it once and use rel_resolved.
std::string rel(const fs::path& path, const fs::path& root) {
  return rel_resolved(path, paths::resolve(root));
}

namespace {
// Hashes the pointed-to fields, not the pointer, mixing the three string hashes by multiply and
// xor so field order counts.
struct EdgeKeyHash {
  std::size_t operator()(const Edge* e) const {
    std::hash<std::string_view> h;
    std::size_t x = h(e->from);
    x = x * 1000003u ^ h(e->to);
    return x * 1000003u ^ h(e->rel);
  }
};
// Compares the edges themselves, so two separate objects with equal fields count as one key.
struct EdgeKeyEq {
  bool operator()(const Edge* a, const Edge* b) const { return *a == *b; }
};
}  // namespace

// The first copy of each edge is kept in input order: [A, B, A] gives [A, B].
std::vector<Edge> dedupe_edges(const std::vector<Edge>& edges) {
  std::vector<Edge> out;
  out.reserve(edges.size());
  // Keys point into the input, which outlives the set.
  std::unordered_set<const Edge*, EdgeKeyHash, EdgeKeyEq> seen;
  seen.reserve(edges.size());
  for (const Edge& e : edges) {
    if (seen.insert(&e).second) out.push_back(e);
  }
  return out;
}

std::vector<Edge> dedupe_edges(std::vector<Edge>&& edges) {
  // First mark the edges to keep, while the set's keys still point at them;
  // then close the gaps by moving.
  std::vector<char> keep(edges.size());
  {
    std::unordered_set<const Edge*, EdgeKeyHash, EdgeKeyEq> seen;
    seen.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) keep[i] = seen.insert(&edges[i]).second;
  }
  // w trails i: with keep [1, 0, 1], edges[2] moves to edges[1], and w ends at 2.
  std::size_t w = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!keep[i]) continue;
    if (w != i) edges[w] = std::move(edges[i]);
    ++w;
  }
  // Drops the moved-from tail past the last kept edge.
  edges.erase(edges.begin() + std::ptrdiff_t(w), edges.end());
  // Returns the caller's buffer itself, so no edge is copied.
  return std::move(edges);
}

}  // namespace quorvel::scanweave
