// retrieve(): query analysis, capability boosts, degree and button/badge
// signals from the edges, node and edge ranking, one row per file, and the
// fallbacks to the graph's first entries.
#include "quorvel/fer/retrieve.h"

#include <algorithm>
#include <bit>
#include <bitset>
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

// How many entries "the first k" of n means: k of them (all when fewer),
// or for k < 0 all but the last |k|, as slicing does.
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
  // Appends the key of the next scored entry (nullptr when absent); its
  // kind is noted while the value is at hand.
  void add(const Value* v) {
    raws_.push_back(v);
    all_text_ = all_text_ && (v == nullptr || v->is_null() || v->is_string());
    all_numbers_ = all_numbers_ && v != nullptr &&
                   (v->is_int() || (v->is_float() && !std::isnan(v->as_double())));
  }

  // Fixes the comparison once every key is in.
  void finish(TextPool& pool) {
    if (all_text_) {
      mode_ = Mode::Text;
    } else if (all_numbers_) {
      mode_ = Mode::Number;
    } else {
      mode_ = Mode::TextForm;
      texts_.reserve(raws_.size());
      for (const Value* v : raws_) texts_.push_back(pool.text(v));
    }
  }

  int compare(std::size_t a, std::size_t b) const {
    switch (mode_) {
      case Mode::Text:
        return sign(text(raws_[a]).compare(text(raws_[b])));
      case Mode::TextForm:
        return sign(texts_[a].compare(texts_[b]));
      case Mode::Number:
        break;
    }
    const Value& x = *raws_[a];
    const Value& y = *raws_[b];
    if (x.is_int() && y.is_int()) {
      return x.as_int() < y.as_int() ? -1 : (x.as_int() > y.as_int() ? 1 : 0);
    }
    const double dx = x.as_double(), dy = y.as_double();
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
  }

 private:
  enum class Mode { Text, Number, TextForm };
  static int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
  static std::string_view text(const Value* v) {
    return v == nullptr || v->is_null() ? std::string_view() : std::string_view(v->as_string());
  }
  std::vector<const Value*> raws_;
  std::vector<std::string_view> texts_;
  bool all_text_ = true, all_numbers_ = true;
  Mode mode_ = Mode::Text;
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

// The graph's distinct node ids (as text), numbered in node order, with
// the degree and consumer marks the node pass reads. Only node ids are ever
// read afterwards, so edge ends that are no node id (most import targets)
// are not stored. The edge pass makes about a million lookups on a
// 50,000-file graph, and there a node-based map spends nearly all its time
// on cache misses (fer_bench): hence open addressing over 8-byte slots, a
// small bit filter that turns most non-ids away before the table is
// touched, and prefetching while the ids are inserted.
class IdTable {
 public:
  static constexpr std::uint32_t npos = 0xffffffffu;
  static constexpr std::uint8_t kButton = 1, kBadge = 2;

  static std::uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  explicit IdTable(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    filter_.assign(std::max<std::size_t>(cap / 8, 64), 0);  // ~8 bits per id
    filter_bits_ = filter_.size() * 64 - 1;
    keys_.reserve(expected);
  }

  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  // The number of `key` (whose hash is `h`), added when absent.
  std::uint32_t insert(std::string_view key, std::uint64_t h) {
    std::size_t i = h & mask_;
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      if (matches(slots_[i], h, key)) return number(slots_[i]);
    }
    const auto n = static_cast<std::uint32_t>(keys_.size());
    slots_[i] = (h >> 32 << 32) | (n + 1);
    const std::uint64_t f = filter_index(h);
    filter_[f >> 6] |= std::uint64_t{1} << (f & 63);
    keys_.push_back(key);
    degree.push_back(0);
    flags.push_back(0);
    return n;
  }

  // The number of `key`, or npos when it is no node id.
  std::uint32_t find(std::string_view key) const {
    const std::uint64_t h = hash(key);
    const std::uint64_t f = filter_index(h);
    if (!(filter_[f >> 6] >> (f & 63) & 1)) return npos;
    for (std::size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
      if (matches(slots_[i], h, key)) return number(slots_[i]);
    }
    return npos;
  }

  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::uint32_t n) const { return keys_[n]; }

  std::vector<std::uint32_t> degree;  // by number
  std::vector<std::uint8_t> flags;    // kButton, kBadge

 private:
  static std::uint32_t number(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot & 0xffffffffu) - 1;
  }
  // Bits of the hash that the slot index does not use.
  std::uint64_t filter_index(std::uint64_t h) const { return (h >> 20 ^ h >> 44) & filter_bits_; }
  bool matches(std::uint64_t slot, std::uint64_t h, std::string_view key) const {
    return (slot >> 32) == (h >> 32) && keys_[number(slot)] == key;
  }
  std::vector<std::uint64_t> slots_;  // hash high bits << 32 | number + 1; 0 = empty
  std::vector<std::uint64_t> filter_;
  std::vector<std::string_view> keys_;
  std::size_t mask_;
  std::uint64_t filter_bits_;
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
  const std::string_view role =
      node_role(pool.text(member(node, "id")), pool.text(member(node, "ext")));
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

  // 2. Degrees and the files that import buttons or badges, kept for node
  // ids only: nothing else reads them.
  IdTable ids(nodes.size());
  std::vector<std::uint32_t> node_number(nodes.size());
  {
    std::vector<std::string_view> id_text(nodes.size());
    std::vector<std::uint64_t> id_hash(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      id_text[i] = pool.text(member(nodes[i].as_object(), "id"));
      id_hash[i] = IdTable::hash(id_text[i]);
    }
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i + kAhead < nodes.size()) ids.prefetch(id_hash[i + kAhead]);
      node_number[i] = ids.insert(id_text[i], id_hash[i]);
    }
  }
  std::string to_lower;
  std::string_view last_frm;
  std::uint32_t frm_number = IdTable::npos;
  std::uint32_t hint = IdTable::npos;  // the number after the last end found
  bool have_last = false;
  auto find_end = [&](std::string_view end) {
    // A file's symbols follow it in node order, as its "contains" edges
    // do: most ends that are node ids are the one after the last found.
    if (hint < ids.size() && ids.key(hint) == end) return hint;
    return ids.find(end);
  };
  for (const Value& e : edges) {
    const Object& edge = e.as_object();
    const Value *frm_value = nullptr, *to_value = nullptr, *rel_value = nullptr;
    for (const auto& [k, v] : edge) {
      if (equals(k, "from")) frm_value = &v;
      else if (equals(k, "to")) to_value = &v;
      else if (equals(k, "rel")) rel_value = &v;
    }
    const std::string_view frm = pool.text(frm_value);
    const std::string_view to = pool.text(to_value);
    // A file's edges come together, so its id repeats edge after edge.
    if (!have_last || frm != last_frm) {
      last_frm = frm;
      frm_number = ids.find(frm);
      have_last = true;
      if (frm_number != IdTable::npos) hint = frm_number + 1;
    }
    if (frm_number == IdTable::npos) {
      // Neither its degree nor a consumer mark can reach a node.
    } else {
      if (!frm.empty()) ++ids.degree[frm_number];
      if (equals(pool.text(rel_value), "imports")) {
        lower_into(to, to_lower);
        if (contains(to_lower, "button")) ids.flags[frm_number] |= IdTable::kButton;
        if (contains(to_lower, "badge")) ids.flags[frm_number] |= IdTable::kBadge;
      }
    }
    if (!to.empty()) {
      if (const std::uint32_t t = find_end(to); t != IdTable::npos) {
        ++ids.degree[t];
        hint = t + 1;
      }
    }
  }

  // 3. Node scores.
  const bool q_button = contains(sq.q, "button");
  const bool q_badge = contains(sq.q, "badge");
  NodeScorer scorer(sq);
  std::vector<Scored> node_scored;
  KeyColumn id_col;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Object& node = nodes[i].as_object();
    long long s = scorer.score(node);
    const Value* raw_id = scorer.last_id();
    const std::uint32_t n = node_number[i];
    if (!boosts.exact.empty()) s += boosts.for_node(ids.key(n));
    s += std::min<long long>(ids.degree[n] / 3, 4);
    const std::uint8_t flags = ids.flags[n];
    if (q_button && (flags & IdTable::kButton)) s += 6;
    if (q_button && !q_badge && (flags & IdTable::kBadge)) s -= 2;
    if (q_badge && (flags & IdTable::kBadge)) s += 4;
    if (s > 0) {
      node_scored.push_back(
          {s, static_cast<std::uint32_t>(node_scored.size()), static_cast<std::uint32_t>(i)});
      id_col.add(raw_id);
    }
  }

  // 4-5. Best first (score, then id, then graph order); one row per file.
  id_col.finish(pool);
  auto node_less = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (const int c = id_col.compare(a.pos, b.pos)) return c < 0;
    return a.pos < b.pos;
  };
  LazySorted sorted_nodes(node_scored, node_less);
  RetrieveResult result;
  std::unordered_set<std::string_view> seen_file_bases;
  std::unordered_set<std::string_view> chosen_text_ids;
  std::bitset<256> chosen_lengths;  // turns most edge ends away unhashed
  std::unordered_set<std::string> chosen_other_ids;
  for (std::size_t i = 0; i < node_scored.size(); ++i) {
    if (top_files < 0 || result.files.size() >= static_cast<unsigned long long>(top_files)) break;
    sorted_nodes.ensure(i);
    const Scored& sc = node_scored[i];
    const Object& node = nodes[sc.item].as_object();
    const Value* raw_id = member(node, "id");
    const std::string_view id = pool.text(raw_id);
    const Value* kind = member(node, "kind");
    std::string_view file_key = id;
    if (kind != nullptr && equals(pool.text(kind), "symbol")) {
      file_key = id.substr(0, id.find("::"));
    }
    if (!seen_file_bases.insert(file_key).second) continue;
    result.files.push_back(Value(make_row(node, sc.score, sq.intent, pool)));
    if (raw_id == nullptr || raw_id->is_null() || raw_id->is_string()) {
      chosen_text_ids.insert(id);
      chosen_lengths.set(id.size() & 255);
    } else {
      chosen_other_ids.insert(raw_key(*raw_id));
    }
  }

  // 7. Edge scores. Membership tests use the raw values: a numeric end
  // never meets a text id; a missing or null end meets nothing.
  auto is_chosen = [&](const Value* end) {
    if (end == nullptr || end->is_null() || result.files.empty()) return false;
    if (end->is_string()) {
      const std::string& t = end->as_string();
      return chosen_lengths.test(t.size() & 255) && chosen_text_ids.count(t) > 0;
    }
    return !chosen_other_ids.empty() && chosen_other_ids.count(raw_key(*end)) > 0;
  };
  auto is_boost_key = [&](const Value* end) {
    return !boosts.exact.empty() && end != nullptr && end->is_string() &&
           boosts.exact.count(end->as_string()) > 0;
  };
  // Terms hold no space, so a term occurs in "from rel to" exactly when it
  // occurs in one of the three parts: the parts' term sets are found apart
  // and the "from" part (repeated edge after edge) only once per run.
  const bool use_masks = sq.terms.size() <= 64;
  auto term_mask = [&](std::string_view text, std::string& buf) {
    lower_into(text, buf);
    std::uint64_t m = 0;
    for (std::size_t t = 0; t < sq.terms.size(); ++t) {
      if (contains(buf, sq.terms[t])) m |= std::uint64_t{1} << t;
    }
    return m;
  };
  std::vector<Scored> edge_scored;
  KeyColumn from_col, to_col;
  std::string blob, lowered;
  const Value* last_frm_value = nullptr;
  std::string_view last_frm_text, last_rel_text;
  std::uint64_t frm_mask = 0, rel_mask = 0;
  bool frm_chosen = false, frm_boosted = false, have_frm = false, have_rel = false;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Object& edge = edges[i].as_object();
    const Value *frm = nullptr, *to = nullptr, *rel_value = nullptr;
    for (const auto& [k, v] : edge) {
      if (equals(k, "from")) frm = &v;
      else if (equals(k, "to")) to = &v;
      else if (equals(k, "rel")) rel_value = &v;
    }
    const std::string_view frm_text = pool.text(frm);
    const std::string_view to_text = pool.text(to);
    const std::string_view rel = pool.text(rel_value);
    const bool same_frm = have_frm && frm_text == last_frm_text &&
                          (frm == nullptr) == (last_frm_value == nullptr) &&
                          (frm == nullptr || frm->kind() == last_frm_value->kind());
    if (!same_frm) {
      last_frm_value = frm;
      last_frm_text = frm_text;
      have_frm = true;
      frm_chosen = is_chosen(frm);
      frm_boosted = is_boost_key(frm);
      if (use_masks) frm_mask = term_mask(frm_text, lowered);
    }
    long long s = 0;
    if (sq.terms.empty()) {
    } else if (use_masks) {
      if (!have_rel || rel != last_rel_text) {
        rel_mask = term_mask(rel, lowered);
        last_rel_text = rel;
        have_rel = true;
      }
      s = 2LL * std::popcount(frm_mask | rel_mask | term_mask(to_text, lowered));
    } else {
      blob.assign(frm_text);
      blob.push_back(' ');
      blob.append(rel);
      blob.push_back(' ');
      blob.append(to_text);
      lower_into(blob, lowered);
      s = 2LL * count_terms(lowered, sq.terms);
    }
    if (frm_chosen || is_chosen(to)) s += 4;
    if (frm_boosted || is_boost_key(to)) s += 2;
    if (equals(rel, "imports")) s += 1;
    if (s > 0) {
      edge_scored.push_back(
          {s, static_cast<std::uint32_t>(edge_scored.size()), static_cast<std::uint32_t>(i)});
      from_col.add(frm);
      to_col.add(to);
    }
  }

  // 8. Best first (score, then from, then to, then graph order).
  from_col.finish(pool);
  to_col.finish(pool);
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
