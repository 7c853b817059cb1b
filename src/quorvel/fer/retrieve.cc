// retrieve(): query analysis, capability boosts, degree and button/badge
// signals from the edges, node and edge ranking, one row per file, and the
// fallbacks to the graph's first entries.
#include "quorvel/fer/retrieve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/fer/capability.h"
#include "quorvel/fer/data_dir.h"
#include "quorvel/fer/query.h"
#include "quorvel/fer/roles.h"
#include "quorvel/fer/scoring.h"

namespace quorvel::fer {
namespace {

using json::Array;
using json::Object;
using json::Value;

// The list under `key`; absent or null is empty. Anything but a list of
// maps is not a graph.
const Array& graph_list(const Object& g, std::string_view key) {
  static const Array empty;
  const Value* v = g.find(key);
  if (v == nullptr || v->is_null()) return empty;
  if (!v->is_array()) {
    throw json::TypeError("retrieve: graph \"" + std::string(key) + "\" must be a list");
  }
  for (const Value& e : v->as_array()) {
    if (!e.is_object()) {
      throw json::TypeError("retrieve: every entry of graph \"" + std::string(key) +
                            "\" must be a map");
    }
  }
  return v->as_array();
}

// Texts of non-text values, kept for the whole call so that maps and sets
// can key on views.
class TextPool {
 public:
  std::string_view text(const Value* v) {
    if (v == nullptr || v->is_null()) return {};
    if (v->is_string()) return v->as_string();
    std::string scratch;
    owned_.emplace_back(value_text(v, scratch));
    return owned_.back();
  }

 private:
  std::deque<std::string> owned_;
};

// Identity of a non-text raw value for the membership tests: numbers by
// value (1 and 1.0 meet), lists and maps by their JSON text; kinds are
// tagged so a number never meets text.
std::string raw_key(const Value& v) {
  std::string scratch;
  switch (v.kind()) {
    case json::Kind::Int:
      return "n" + std::to_string(v.as_int());
    case json::Kind::Float: {
      const double d = v.as_double();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        return "n" + std::to_string(static_cast<long long>(d));
      }
      return "n" + json::format_float(d);
    }
    case json::Kind::Bool:
      return v.as_bool() ? "btrue" : "bfalse";
    default:
      return "j" + std::string(value_text(&v, scratch));
  }
}

// Python-style slice length: the first k of n entries, or for k < 0 all
// but the last |k|.
std::size_t first_count(std::size_t n, long long k) {
  if (k >= 0) return static_cast<unsigned long long>(k) < n ? static_cast<std::size_t>(k) : n;
  const unsigned long long drop = 0ULL - static_cast<unsigned long long>(k);
  return drop >= n ? 0 : n - static_cast<std::size_t>(drop);
}

// One sort key column (node ids, edge "from" or edge "to"). Text compares
// code point by code point (bytewise on UTF-8). Ids are text in every graph
// the builders write; all-number columns compare by value; a column mixing
// kinds compares everything by its text form, so any graph sorts.
class KeyColumn {
 public:
  void build(const std::vector<const Value*>& raws, TextPool& pool) {
    bool all_text = true, all_numbers = true;
    for (const Value* v : raws) {
      const bool text = v == nullptr || v->is_null() || v->is_string();
      const bool number = v != nullptr && (v->is_int() || (v->is_float() && !std::isnan(v->as_double())));
      all_text = all_text && text;
      all_numbers = all_numbers && number;
    }
    numeric_ = !all_text && all_numbers;
    keys_.resize(raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
      const Value* v = raws[i];
      Key& k = keys_[i];
      if (numeric_) {
        k.is_int = v->is_int();
        if (k.is_int) k.i = v->as_int();
        else k.d = v->as_double();
      } else {
        k.text = pool.text(v);
      }
    }
  }

  int compare(std::size_t a, std::size_t b) const {
    const Key& x = keys_[a];
    const Key& y = keys_[b];
    if (!numeric_) {
      const int c = x.text.compare(y.text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (x.is_int && y.is_int) return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
    const double dx = x.is_int ? static_cast<double>(x.i) : x.d;
    const double dy = y.is_int ? static_cast<double>(y.i) : y.d;
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
  }

 private:
  struct Key {
    std::string_view text;
    long long i = 0;
    double d = 0;
    bool is_int = false;
  };
  bool numeric_ = false;
  std::vector<Key> keys_;
};

// A positively scored node or edge. `pos` is its place among the scored
// entries (graph order), which indexes the key columns and breaks ties, so
// the order is total and a partial sort agrees with a full stable sort.
struct Scored {
  long long score;
  std::uint32_t pos;
  std::uint32_t item;  // index into the graph's list
};

// Keeps a growing prefix of `v` in final order, sorting only as far as the
// walk over it needs (usually a few dozen of hundreds of thousands).
template <class Less>
class LazySorted {
 public:
  LazySorted(std::vector<Scored>& v, Less less) : v_(v), less_(less) {}
  // Makes v[0..i] final; i < v.size().
  void ensure(std::size_t i) {
    if (i < done_) return;
    const std::size_t want = std::min(v_.size(), std::max({i + 1, done_ * 2, std::size_t{64}}));
    std::partial_sort(v_.begin() + done_, v_.begin() + want, v_.end(), less_);
    done_ = want;
  }

 private:
  std::vector<Scored>& v_;
  Less less_;
  std::size_t done_ = 0;
};

struct Boosts {
  std::unordered_map<std::string_view, long long> exact;
  struct Prefix {
    std::string_view prefix;  // the entry without its trailing "*"
    long long boost;
    bool star;
  };
  std::vector<Prefix> prefixes;

  explicit Boosts(const std::vector<FileBoost>& list) {
    for (const FileBoost& fb : list) {
      exact.emplace(fb.file, fb.boost);
      std::string_view f = fb.file;
      if (!f.empty() && f.back() == '/') {
        prefixes.push_back({f, fb.boost, false});
      } else if (!f.empty() && f.back() == '*') {
        prefixes.push_back({f.substr(0, f.size() - 1), fb.boost, true});
      }
    }
  }

  long long for_node(std::string_view id) const {
    long long s = 0;
    if (auto it = exact.find(id); it != exact.end()) s += it->second;
    for (const Prefix& p : prefixes) {
      if (id.substr(0, p.prefix.size()) == p.prefix) s += p.boost;
    }
    return s;
  }
};

bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

Object make_row(const Object& node, long long score, std::string_view intent, TextPool& pool) {
  Object row;
  row.reserve(node.size() + 3);
  for (const auto& [k, v] : node) {
    if (k != "content") row.set(k, v);
  }
  const std::string_view role = node_role(pool.text(node.find("id")), pool.text(node.find("ext")));
  // Set after the copy: a key the node already has keeps its position.
  row.set("_score", Value(score));
  row.set("_role", Value(std::string(role)));
  row.set("_intent", Value(std::string(intent)));
  return row;
}

}  // namespace

Value RetrieveResult::to_json() const {
  Object o;
  o.set("files", Value(files));
  o.set("edges", Value(edges));
  return Value(std::move(o));
}

RetrieveResult retrieve(const Value& graph, std::string_view query, long long top_files,
                        long long top_edges) {
  return retrieve(graph, query, top_files, top_edges, CAPABILITY_INDEX());
}

RetrieveResult retrieve(const Value& graph, std::string_view query, long long top_files,
                        long long top_edges, const std::filesystem::path& capability_index) {
  if (!graph.is_object()) throw json::TypeError("retrieve: graph must be a JSON object");
  const Object& g = graph.as_object();
  const Array& nodes = graph_list(g, "nodes");
  const Array& edges = graph_list(g, "edges");
  TextPool pool;

  // 1. Query analysis and capability boosts.
  const ScoringQuery sq = prepare_scoring(tokenize_query(query), query);
  const std::vector<FileBoost> boost_list =
      capability_file_boosts(sq.terms, load_capability_index(capability_index));
  const Boosts boosts(boost_list);

  // 2. Degrees and the files that import buttons or badges.
  std::unordered_map<std::string_view, long long> degree;
  std::unordered_set<std::string_view> button_consumers, badge_consumers;
  std::string to_lower;
  for (const Value& e : edges) {
    const Object& edge = e.as_object();
    const std::string_view frm = pool.text(edge.find("from"));
    const std::string_view to = pool.text(edge.find("to"));
    if (!frm.empty()) ++degree[frm];
    if (!to.empty()) ++degree[to];
    if (pool.text(edge.find("rel")) == "imports") {
      lower_into(to, to_lower);
      if (contains(to_lower, "button")) button_consumers.insert(frm);
      if (contains(to_lower, "badge")) badge_consumers.insert(frm);
    }
  }

  // 3. Node scores.
  const bool q_button = contains(sq.q, "button");
  const bool q_badge = contains(sq.q, "badge");
  NodeScorer scorer(sq);
  std::vector<Scored> node_scored;
  std::vector<const Value*> node_ids;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Object& node = nodes[i].as_object();
    long long s = scorer.score(node);
    const Value* raw_id = node.find("id");
    const std::string_view id = pool.text(raw_id);
    s += boosts.for_node(id);
    if (!degree.empty()) {
      if (auto it = degree.find(id); it != degree.end()) s += std::min(it->second / 3, 4LL);
    }
    if (q_button && button_consumers.count(id)) s += 6;
    if (q_button && !q_badge && badge_consumers.count(id)) s -= 2;
    if (q_badge && badge_consumers.count(id)) s += 4;
    if (s > 0) {
      node_scored.push_back(
          {s, static_cast<std::uint32_t>(node_scored.size()), static_cast<std::uint32_t>(i)});
      node_ids.push_back(raw_id);
    }
  }

  // 4-5. Best first (score, then id, then graph order); one row per file.
  KeyColumn id_col;
  id_col.build(node_ids, pool);
  auto node_less = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (const int c = id_col.compare(a.pos, b.pos)) return c < 0;
    return a.pos < b.pos;
  };
  LazySorted sorted_nodes(node_scored, node_less);
  RetrieveResult result;
  std::unordered_set<std::string_view> seen_file_bases;
  std::unordered_set<std::string_view> chosen_text_ids;
  std::unordered_set<std::string> chosen_other_ids;
  for (std::size_t i = 0; i < node_scored.size(); ++i) {
    if (top_files < 0 || result.files.size() >= static_cast<unsigned long long>(top_files)) break;
    sorted_nodes.ensure(i);
    const Scored& sc = node_scored[i];
    const Object& node = nodes[sc.item].as_object();
    const Value* raw_id = node.find("id");
    const std::string_view id = pool.text(raw_id);
    const Value* kind = node.find("kind");
    std::string_view file_key = id;
    if (kind != nullptr && pool.text(kind) == "symbol") {
      file_key = id.substr(0, id.find("::"));
    }
    if (!seen_file_bases.insert(file_key).second) continue;
    result.files.push_back(Value(make_row(node, sc.score, sq.intent, pool)));
    if (raw_id == nullptr || raw_id->is_null() || raw_id->is_string()) {
      chosen_text_ids.insert(id);
    } else {
      chosen_other_ids.insert(raw_key(*raw_id));
    }
  }

  // 7. Edge scores. Membership tests use the raw values: a numeric end
  // never meets a text id; a missing or null end meets nothing.
  auto is_chosen = [&](const Value* end) {
    if (end == nullptr || end->is_null()) return false;
    if (end->is_string()) return chosen_text_ids.count(end->as_string()) > 0;
    return !chosen_other_ids.empty() && chosen_other_ids.count(raw_key(*end)) > 0;
  };
  auto is_boost_key = [&](const Value* end) {
    return end != nullptr && end->is_string() && boosts.exact.count(end->as_string()) > 0;
  };
  std::vector<Scored> edge_scored;
  std::vector<const Value*> froms, tos;
  std::string blob, lowered;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Object& edge = edges[i].as_object();
    const Value* frm = edge.find("from");
    const Value* to = edge.find("to");
    const std::string_view rel = pool.text(edge.find("rel"));
    long long s = 0;
    if (!sq.terms.empty()) {
      blob.assign(pool.text(frm));
      blob.push_back(' ');
      blob.append(rel);
      blob.push_back(' ');
      blob.append(pool.text(to));
      lower_into(blob, lowered);
      s = 2LL * count_terms(lowered, sq.terms);
    }
    if (is_chosen(frm) || is_chosen(to)) s += 4;
    if (is_boost_key(frm) || is_boost_key(to)) s += 2;
    if (rel == "imports") s += 1;
    if (s > 0) {
      edge_scored.push_back(
          {s, static_cast<std::uint32_t>(edge_scored.size()), static_cast<std::uint32_t>(i)});
      froms.push_back(frm);
      tos.push_back(to);
    }
  }

  // 8. Best first (score, then from, then to, then graph order).
  KeyColumn from_col, to_col;
  from_col.build(froms, pool);
  to_col.build(tos, pool);
  auto edge_less = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (const int c = from_col.compare(a.pos, b.pos)) return c < 0;
    if (const int c = to_col.compare(a.pos, b.pos)) return c < 0;
    return a.pos < b.pos;
  };
  const std::size_t edge_take = first_count(edge_scored.size(), top_edges);
  std::partial_sort(edge_scored.begin(), edge_scored.begin() + edge_take, edge_scored.end(),
                    edge_less);
  for (std::size_t i = 0; i < edge_take; ++i) result.edges.push_back(edges[edge_scored[i].item]);

  // 9. Fallbacks to the graph's first entries, unchanged.
  if (result.files.empty()) {
    const std::size_t n = first_count(nodes.size(), top_files);
    result.files.assign(nodes.begin(), nodes.begin() + n);
  }
  if (result.edges.empty()) {
    const std::size_t n = first_count(edges.size(), top_edges);
    result.edges.assign(edges.begin(), edges.begin() + n);
  }
  return result;
}

}  // namespace quorvel::fer
