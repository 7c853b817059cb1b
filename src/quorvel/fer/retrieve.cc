// retrieve() as a sequence of named steps: the query and its capability
// boosts, the degrees and consumer marks the edges give the nodes, the node
// scores, one row per file, the edge scores, and the fallbacks to the
// graph's first entries. The points each signal is worth are in the
// ranking table (ranking_rules.h).
#include "quorvel/fer/retrieve.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/graph_lists.h"
#include "quorvel/common/parallel.h"
#include "quorvel/fer/capability.h"
#include "quorvel/fer/query.h"
#include "quorvel/fer/ranking_rules.h"
#include "quorvel/fer/retrieve_internal.h"
#include "quorvel/fer/roles.h"
#include "quorvel/fer/scoring.h"
#include "quorvel/fer/substring_internal.h"

namespace quorvel::fer {
namespace {

using json::Array;
using json::Object;
using json::Value;
using namespace retrieve_internal;
using namespace ranking;

// The list under `key`; absent or null is empty. Anything but a list of
// maps is not a graph.
const Array& graph_list(const Object& g, std::string_view key) {
  static const Array empty;
  const Value* v = g.find(key);
  if (v == nullptr || v->is_null()) return empty;
  switch (graph_lists::list_of_maps_fault(*v)) {
    case graph_lists::ListFault::kNotList:
      throw json::TypeError("retrieve: graph \"" + std::string(key) + "\" must be a list");
    case graph_lists::ListFault::kEntryNotMap:
      throw json::TypeError("retrieve: every entry of graph \"" + std::string(key) +
                            "\" must be a map");
    case graph_lists::ListFault::kNone:
      break;
  }
  return v->as_array();
}

// The passes over the nodes and the edges (a million of each in a large
// graph) are cut into chunks of this many entries, worked on every core and
// joined in order on the calling thread, so that their result is the one a
// single pass gives. A graph of fewer entries takes one pass on the
// calling thread: starting threads would cost more than it saves.
constexpr std::size_t kChunk = 8192;

// Calls `work(begin, end, w)` for consecutive chunks [begin, end) of [0, n)
// on `workers` threads (`w` names the thread, for per-thread state) and
// `consume(result)` for each chunk's result on the calling thread, in
// chunk order.
template <class Result, class Work, class Consume>
void in_chunks(std::size_t n, unsigned workers, Work work, Consume consume) {
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  parallel::ordered_map<Result>(
      chunks, workers,
      [&](std::size_t k, unsigned w) { return work(k * kChunk, std::min(n, (k + 1) * kChunk), w); },
      [&](std::size_t, Result&& r) { consume(r); });
}

// How many entries "the first k" of n means: k of them (all when fewer),
// or for k < 0 all but the last |k|, as slicing does.
std::size_t first_count(std::size_t n, long long k) {
  if (k >= 0) return static_cast<unsigned long long>(k) < n ? static_cast<std::size_t>(k) : n;
  const unsigned long long drop = 0ULL - static_cast<unsigned long long>(k);
  return drop >= n ? 0 : n - static_cast<std::size_t>(drop);
}

// The capability index's file boosts for the query: an entry counts for
// the node whose id it is, and one that ends in "/" or "*" also for every
// id that begins with it (without the "*"). Views into the boost list.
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

// The members "from", "to" and "rel" of an edge map, found in one pass.
struct EdgeEnds {
  const Value* from = nullptr;
  const Value* to = nullptr;
  const Value* rel = nullptr;

  explicit EdgeEnds(const Object& edge) {
    for (const auto& [k, v] : edge) {
      if (equals(k, keys::kFrom)) from = &v;
      else if (equals(k, keys::kTo)) to = &v;
      else if (equals(k, keys::kRel)) rel = &v;
    }
  }
};

// The node ids numbered in node order (`ids`), with the number of each node
// (`node_number`, by position in the graph's list).
struct NodeIds {
  IdTable ids;
  std::vector<std::uint32_t> node_number;
};

// What one chunk of edges gives the node ids: the number of each end that
// counts toward a degree (once per edge end) and the consumer marks of the
// files it comes from.
struct EdgeMarks {
  std::vector<std::uint32_t> ends;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> flags;
};

EdgeMarks mark_edges(const Array& edges, std::size_t begin, std::size_t end, const IdTable& ids,
                     TextPool& pool) {
  EdgeMarks out;
  out.ends.reserve(2 * (end - begin));
  std::string to_lower;
  std::string_view last_frm;
  std::uint32_t frm_number = IdTable::npos;
  std::uint32_t hint = IdTable::npos;  // the number after the last end found
  bool have_last = false;
  auto find_end = [&](std::string_view text) {
    // A file's symbols follow it in node order, as its "contains" edges
    // do: most ends that are node ids are the one after the last found.
    if (hint < ids.size() && ids.key(hint) == text) return hint;
    return ids.find(text);
  };
  for (std::size_t i = begin; i < end; ++i) {
    const EdgeEnds edge(edges[i].as_object());
    const std::string_view frm = pool.text(edge.from);
    const std::string_view to = pool.text(edge.to);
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
      if (!frm.empty()) out.ends.push_back(frm_number);
      if (equals(pool.text(edge.rel), "imports")) {
        lower_into(to, to_lower);
        std::uint8_t f = 0;
        if (contains(to_lower, kButtonWord)) f |= IdTable::kButton;
        if (contains(to_lower, kBadgeWord)) f |= IdTable::kBadge;
        if (f != 0) out.flags.emplace_back(frm_number, f);
      }
    }
    if (!to.empty()) {
      if (const std::uint32_t t = find_end(to); t != IdTable::npos) {
        out.ends.push_back(t);
        hint = t + 1;
      }
    }
  }
  return out;
}

// Numbers the node ids, then counts each id's degree over the edges and
// marks the files that import buttons or badges. Both are kept for node ids
// only: nothing else reads them. `pools` holds one pool per worker.
NodeIds count_degrees(const Array& nodes, const Array& edges, std::vector<TextPool>& pools,
                      unsigned workers) {
  NodeIds out{IdTable(nodes.size()), std::vector<std::uint32_t>(nodes.size())};
  IdTable& ids = out.ids;
  {
    std::vector<std::string_view> id_text(nodes.size());
    std::vector<std::uint64_t> id_hash(nodes.size());
    in_chunks<bool>(
        nodes.size(), workers,
        [&](std::size_t begin, std::size_t end, unsigned w) {
          for (std::size_t i = begin; i < end; ++i) {
            id_text[i] = pools[w].text(member(nodes[i].as_object(), keys::kId));
            id_hash[i] = IdTable::hash(id_text[i]);
          }
          return true;
        },
        [](bool) {});
    // Numbers are given in node order, so this stays on one thread.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i + kAhead < nodes.size()) ids.prefetch(id_hash[i + kAhead]);
      out.node_number[i] = ids.insert(id_text[i], id_hash[i]);
    }
  }
  // The lookups run on the workers (the table is only read there); the
  // counts and marks are summed here.
  in_chunks<EdgeMarks>(
      edges.size(), workers,
      [&](std::size_t begin, std::size_t end, unsigned w) {
        return mark_edges(edges, begin, end, ids, pools[w]);
      },
      [&](const EdgeMarks& m) {
        for (const std::uint32_t n : m.ends) ++ids.degree[n];
        for (const auto& [n, f] : m.flags) ids.flags[n] |= f;
      });
  return out;
}

// The positively scored nodes in graph order, with their id column.
struct ScoredNodes {
  std::vector<Scored> list;
  KeyColumn id_col;
};

// What the edges add to a node's base score: its capability boost, its
// degree and its consumer marks.
long long edge_signal_points(const NodeIds& n, std::uint32_t number, const Boosts& boosts,
                             bool q_button, bool q_badge) {
  long long s = 0;
  if (!boosts.exact.empty()) s += boosts.for_node(n.ids.key(number));
  s += std::min<long long>(n.ids.degree[number] / kDegreeDivisor, kDegreeCap);
  const std::uint8_t flags = n.ids.flags[number];
  if (q_button && (flags & IdTable::kButton)) s += kButtonConsumer;
  if (q_button && !q_badge && (flags & IdTable::kBadge)) s += kBadgeConsumerForButtonQuery;
  if (q_badge && (flags & IdTable::kBadge)) s += kBadgeConsumer;
  return s;
}

// One chunk's positively scored nodes: their scores and positions in the
// graph, with their ids.
struct NodeHits {
  std::vector<std::pair<long long, std::uint32_t>> hits;
  std::vector<const Value*> ids;
};

ScoredNodes score_nodes(const Array& nodes, const NodeIds& ids, const ScoringQuery& sq,
                        const Boosts& boosts, unsigned workers) {
  const bool q_button = contains(sq.q, kButtonWord);
  const bool q_badge = contains(sq.q, kBadgeWord);
  ScoredNodes out;
  in_chunks<NodeHits>(
      nodes.size(), workers,
      [&](std::size_t begin, std::size_t end, unsigned) {
        NodeScorer scorer(sq);
        NodeHits h;
        for (std::size_t i = begin; i < end; ++i) {
          long long s = scorer.score(nodes[i].as_object());
          s += edge_signal_points(ids, ids.node_number[i], boosts, q_button, q_badge);
          if (s > 0) {
            h.hits.emplace_back(s, static_cast<std::uint32_t>(i));
            h.ids.push_back(scorer.last_id());
          }
        }
        return h;
      },
      [&](const NodeHits& h) {
        for (std::size_t k = 0; k < h.hits.size(); ++k) {
          out.list.push_back(
              {h.hits[k].first, static_cast<std::uint32_t>(out.list.size()), h.hits[k].second});
          out.id_col.add(h.ids[k]);
        }
      });
  return out;
}

Object make_row(const Object& node, long long score, std::string_view intent, TextPool& pool) {
  Object row;
  row.reserve(node.size() + 3);
  for (const auto& [k, v] : node) {
    if (k != keys::kContent) row.set(k, v);
  }
  const std::string_view role =
      node_role(pool.text(member(node, keys::kId)), pool.text(member(node, keys::kExt)));
  // Set after the copy: a key the node already has keeps its position.
  row.set("_score", Value(score));
  row.set("_role", Value(std::string(role)));
  row.set("_intent", Value(std::string(intent)));
  return row;
}

// The ids of the chosen rows, for the edge pass's membership tests. Tests
// use the raw values: a numeric end never meets a text id; a missing or
// null end meets nothing.
class ChosenIds {
 public:
  void add(const Value* raw_id, std::string_view id) {
    any_ = true;
    if (raw_id == nullptr || raw_id->is_null() || raw_id->is_string()) {
      text_ids_.insert(id);
      lengths_.set(id.size() & 255);
    } else {
      other_ids_.insert(raw_key(*raw_id));
    }
  }

  bool contains(const Value* end) const {
    if (end == nullptr || end->is_null() || !any_) return false;
    if (end->is_string()) {
      const std::string& t = end->as_string();
      return lengths_.test(t.size() & 255) && text_ids_.count(t) > 0;
    }
    return !other_ids_.empty() && other_ids_.count(raw_key(*end)) > 0;
  }

 private:
  bool any_ = false;
  std::unordered_set<std::string_view> text_ids_;
  std::bitset<256> lengths_;  // turns most edge ends away unhashed
  std::unordered_set<std::string> other_ids_;
};

// Best first (score, then id, then graph order), one row per source file
// (a symbol stands for the file before its "::"), at most `top_files`;
// the position of each row's node goes to `from_nodes`.
Array pick_files(const Array& nodes, ScoredNodes& scored, long long top_files,
                 std::string_view intent, TextPool& pool, ChosenIds& chosen,
                 std::vector<std::size_t>& from_nodes) {
  scored.id_col.finish(pool);
  const KeyColumn& id_col = scored.id_col;
  auto node_less = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (const int c = id_col.compare(a.pos, b.pos)) return c < 0;
    return a.pos < b.pos;
  };
  LazySorted sorted_nodes(scored.list, node_less);
  Array files;
  std::unordered_set<std::string_view> seen_file_bases;
  for (std::size_t i = 0; i < scored.list.size(); ++i) {
    if (top_files < 0 || files.size() >= static_cast<unsigned long long>(top_files)) break;
    sorted_nodes.ensure(i);
    const Scored& sc = scored.list[i];
    const Object& node = nodes[sc.item].as_object();
    const Value* raw_id = member(node, keys::kId);
    const std::string_view id = pool.text(raw_id);
    const Value* kind = member(node, keys::kKind);
    std::string_view file_key = id;
    if (kind != nullptr && equals(pool.text(kind), "symbol")) {
      file_key = id.substr(0, id.find("::"));
    }
    if (!seen_file_bases.insert(file_key).second) continue;
    files.push_back(Value(make_row(node, sc.score, intent, pool)));
    from_nodes.push_back(sc.item);
    chosen.add(raw_id, id);
  }
  return files;
}

// The positively scored edges in graph order, with their key columns.
struct ScoredEdges {
  std::vector<Scored> list;
  KeyColumn from_col, to_col;
};

// One chunk's positively scored edges: their scores and positions in the
// graph, with their ends.
struct EdgeHits {
  std::vector<std::pair<long long, std::uint32_t>> hits;
  std::vector<std::pair<const Value*, const Value*>> ends;
};

EdgeHits score_edge_chunk(const Array& edges, std::size_t begin, std::size_t end,
                          const ScoringQuery& sq, const ChosenIds& chosen, const Boosts& boosts,
                          TextPool& pool) {
  auto is_boost_key = [&](const Value* v) {
    return !boosts.exact.empty() && v != nullptr && v->is_string() &&
           boosts.exact.count(v->as_string()) > 0;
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
  EdgeHits out;
  std::string blob, lowered;
  const Value* last_frm_value = nullptr;
  std::string_view last_frm_text, last_rel_text;
  std::uint64_t frm_mask = 0, rel_mask = 0;
  bool frm_chosen = false, frm_boosted = false, have_frm = false, have_rel = false;
  for (std::size_t i = begin; i < end; ++i) {
    const EdgeEnds edge(edges[i].as_object());
    const Value* frm = edge.from;
    const Value* to = edge.to;
    const std::string_view frm_text = pool.text(frm);
    const std::string_view to_text = pool.text(to);
    const std::string_view rel = pool.text(edge.rel);
    const bool same_frm = have_frm && frm_text == last_frm_text &&
                          (frm == nullptr) == (last_frm_value == nullptr) &&
                          (frm == nullptr || frm->kind() == last_frm_value->kind());
    if (!same_frm) {
      last_frm_value = frm;
      last_frm_text = frm_text;
      have_frm = true;
      frm_chosen = chosen.contains(frm);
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
      s = kEdgeTerm * static_cast<long long>(
                          std::popcount(frm_mask | rel_mask | term_mask(to_text, lowered)));
    } else {
      blob.assign(frm_text);
      blob.push_back(' ');
      blob.append(rel);
      blob.push_back(' ');
      blob.append(to_text);
      lower_into(blob, lowered);
      s = kEdgeTerm * static_cast<long long>(count_terms(lowered, sq.terms));
    }
    if (frm_chosen || chosen.contains(to)) s += kEdgeChosenEnd;
    if (frm_boosted || is_boost_key(to)) s += kEdgeBoostedEnd;
    if (equals(rel, "imports")) s += kEdgeImports;
    if (s > 0) {
      out.hits.emplace_back(s, static_cast<std::uint32_t>(i));
      out.ends.emplace_back(frm, to);
    }
  }
  return out;
}

ScoredEdges score_edges(const Array& edges, const ScoringQuery& sq, const ChosenIds& chosen,
                        const Boosts& boosts, std::vector<TextPool>& pools, unsigned workers) {
  ScoredEdges out;
  in_chunks<EdgeHits>(
      edges.size(), workers,
      [&](std::size_t begin, std::size_t end, unsigned w) {
        return score_edge_chunk(edges, begin, end, sq, chosen, boosts, pools[w]);
      },
      [&](const EdgeHits& h) {
        for (std::size_t k = 0; k < h.hits.size(); ++k) {
          out.list.push_back(
              {h.hits[k].first, static_cast<std::uint32_t>(out.list.size()), h.hits[k].second});
          out.from_col.add(h.ends[k].first);
          out.to_col.add(h.ends[k].second);
        }
      });
  return out;
}

// Best first (score, then from, then to, then graph order), the first
// `top_edges` of them as the graph holds them.
Array pick_edges(const Array& edges, ScoredEdges& scored, long long top_edges, TextPool& pool) {
  scored.from_col.finish(pool);
  scored.to_col.finish(pool);
  const KeyColumn& from_col = scored.from_col;
  const KeyColumn& to_col = scored.to_col;
  auto edge_less = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (const int c = from_col.compare(a.pos, b.pos)) return c < 0;
    if (const int c = to_col.compare(a.pos, b.pos)) return c < 0;
    return a.pos < b.pos;
  };
  std::vector<Scored>& list = scored.list;
  const std::size_t take = first_count(list.size(), top_edges);
  std::partial_sort(list.begin(), list.begin() + take, list.end(), edge_less);
  Array out;
  for (std::size_t i = 0; i < take; ++i) out.push_back(edges[list[i].item]);
  return out;
}

// When nothing scored, the graph's first entries, unchanged.
void fall_back_to_first_entries(const Array& nodes, const Array& edges, long long top_files,
                                long long top_edges, RetrieveResult& result) {
  if (result.files.empty()) {
    result.file_nodes.clear();
    const std::size_t n = first_count(nodes.size(), top_files);
    result.files.assign(nodes.begin(), nodes.begin() + n);
  }
  if (result.edges.empty()) {
    const std::size_t n = first_count(edges.size(), top_edges);
    result.edges.assign(edges.begin(), edges.begin() + n);
  }
}

}  // namespace

Value RetrieveResult::to_json() const {
  Object o;
  o.set("files", Value(files));
  o.set("edges", Value(edges));
  return Value(std::move(o));
}

RetrieveResult retrieve(const Value& graph, std::string_view query, long long top_files,
                        long long top_edges, const std::filesystem::path& capability_index) {
  return retrieve(graph, query, top_files, top_edges, capability_index, parallel::processor_count());
}

RetrieveResult retrieve(const Value& graph, std::string_view query, long long top_files,
                        long long top_edges, const std::filesystem::path& capability_index,
                        unsigned workers) {
  if (!graph.is_object()) throw json::TypeError("retrieve: graph must be a JSON object");
  const Object& g = graph.as_object();
  const Array& nodes = graph_list(g, keys::kNodes);
  const Array& edges = graph_list(g, keys::kEdges);
  TextPool pool;  // for the calling thread
  workers = std::max(1u, workers);
  std::vector<TextPool> pools(workers);  // one per worker

  const ScoringQuery sq = prepare_scoring(tokenize_query(query), query);
  const std::vector<FileBoost> boost_list =
      capability_file_boosts(sq.terms, load_capability_index(capability_index));
  const Boosts boosts(boost_list);  // views into boost_list

  const NodeIds ids = count_degrees(nodes, edges, pools, workers);
  ScoredNodes scored_nodes = score_nodes(nodes, ids, sq, boosts, workers);
  RetrieveResult result;
  ChosenIds chosen;
  result.files =
      pick_files(nodes, scored_nodes, top_files, sq.intent, pool, chosen, result.file_nodes);
  ScoredEdges scored_edges = score_edges(edges, sq, chosen, boosts, pools, workers);
  result.edges = pick_edges(edges, scored_edges, top_edges, pool);
  fall_back_to_first_entries(nodes, edges, top_files, top_edges, result);
  return result;
}

}  // namespace quorvel::fer
