// Circular-dependency check: a depth-first search over "imports" and
// "references" edges that records a cycle for every edge leading back onto
// the current path. Ids are the edge texts, compared exactly; no module
// resolution is guessed. The search keeps its own stack, so a chain of any
// length completes, and the path is one shared list (linear, not quadratic).
// Once ten cycles are recorded, only the step that recorded the tenth may add
// its own remaining back edges: were every pending step to add its own on the
// way out, a deep chain with many back edges would record a copy of a long
// path per step, memory quadratic in the depth.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"

namespace quorvel::audit {

namespace {

constexpr std::size_t kMaxStarts = 300;
constexpr std::size_t kCycleLimit = 10;

// An end of a qualifying edge: absent, null, "" (and other empty values)
// do not qualify; any other value that is not text is malformed.
bool edge_end(const json::Object& edge, std::string_view key, std::string_view* out) {
  const json::Value* v = edge.find(key);
  if (v == nullptr || !truthy(*v)) return false;
  if (!v->is_string()) throw AuditError("an edge '" + std::string(key) + "' is not text");
  *out = v->as_string();
  return true;
}

// Successor lists over interned ids (views into the graph's own strings),
// each successor once, in the order its edge is first met; stored as one
// array with per-id offsets so that a large graph costs a few allocations.
struct Successors {
  std::vector<std::string_view> ids;
  std::vector<int> sources;  // ids in the order their first edge is met
  std::vector<std::size_t> begin;  // successors of i: succ[begin[i] .. begin[i+1])
  std::vector<int> succ;

  explicit Successors(const json::Array& edges) {
    std::unordered_map<std::string_view, int> index;
    index.reserve(2 * edges.size());
    auto intern = [&](std::string_view id) {
      const auto [it, fresh] = index.emplace(id, int(ids.size()));
      if (fresh) ids.push_back(id);
      return it->second;
    };
    std::vector<std::pair<int, int>> pairs;
    std::unordered_set<std::uint64_t> known;
    known.reserve(edges.size());
    std::vector<char> is_source;
    for (const json::Value& e : edges) {
      const json::Object& edge = e.as_object();
      if (!member_is(edge, keys::kRel, "imports") && !member_is(edge, keys::kRel, "references")) continue;
      std::string_view from, to;
      if (!edge_end(edge, keys::kFrom, &from) || !edge_end(edge, keys::kTo, &to) || from == to) continue;
      const int s = intern(from);
      const int d = intern(to);
      if (is_source.size() < ids.size()) is_source.resize(ids.size(), 0);
      if (!is_source[s]) {
        is_source[s] = 1;
        sources.push_back(s);
      }
      if (known.insert(std::uint64_t(std::uint32_t(s)) << 32 | std::uint32_t(d)).second) pairs.emplace_back(s, d);
    }
    begin.assign(ids.size() + 1, 0);
    for (const auto& [s, d] : pairs) ++begin[std::size_t(s) + 1];
    for (std::size_t i = 1; i < begin.size(); ++i) begin[i] += begin[i - 1];
    succ.resize(pairs.size());
    std::vector<std::size_t> fill(begin.begin(), begin.end() - 1);
    for (const auto& [s, d] : pairs) succ[fill[std::size_t(s)]++] = d;
  }
};

}  // namespace

json::Array check_circular_deps(const json::Value& graph) {
  const Successors g(list_of_maps(graph, keys::kEdges));
  const std::size_t n = g.ids.size();
  std::vector<char> seen(n, 0);
  std::vector<int> on_path(n, -1);  // position in `path`, -1 when not on it
  std::vector<int> path;
  struct Frame {
    int id;
    std::size_t next;  // index into g.succ
    bool started;
    bool closer;  // recorded the tenth cycle
  };
  std::vector<Frame> stack;
  json::Array cycles;

  auto enter = [&](int id) {
    on_path[std::size_t(id)] = int(path.size());
    path.push_back(id);
    stack.push_back({id, g.begin[std::size_t(id)], false, false});
  };
  auto leave = [&] {
    on_path[std::size_t(stack.back().id)] = -1;
    path.pop_back();
    stack.pop_back();
  };

  for (std::size_t k = 0; k < g.sources.size() && k < kMaxStarts; ++k) {
    const int start = g.sources[k];
    if (seen[std::size_t(start)]) continue;
    enter(start);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (!f.started) {
        f.started = true;
        // The limit is tested when a step begins, never inside its loop.
        if (cycles.size() >= kCycleLimit) {
          leave();
          continue;
        }
      }
      const std::size_t end = g.begin[std::size_t(f.id) + 1];
      bool descended = false;
      while (f.next < end) {
        const int nb = g.succ[f.next++];
        if (on_path[std::size_t(nb)] >= 0) {
          json::Array cycle;
          cycle.reserve(path.size() - std::size_t(on_path[std::size_t(nb)]));
          for (std::size_t i = std::size_t(on_path[std::size_t(nb)]); i < path.size(); ++i)
            cycle.emplace_back(g.ids[std::size_t(path[i])]);
          cycles.emplace_back(std::move(cycle));
          if (cycles.size() == kCycleLimit) f.closer = true;
        } else if (!seen[std::size_t(nb)] && !f.closer) {
          // After the tenth cycle a new step would stop at its limit test
          // at once, so the step that recorded it enters none.
          seen[std::size_t(nb)] = 1;
          enter(nb);
          descended = true;
          break;
        }
      }
      if (descended) continue;
      // The step that recorded the tenth cycle is the last one that may add
      // any: the steps pending below it and every later start add none.
      if (f.closer) return cycles;
      leave();
    }
    seen[std::size_t(start)] = 1;
  }
  return cycles;
}

}  // namespace quorvel::audit
