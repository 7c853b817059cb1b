// Circular-dependency check: a depth-first search over "imports" and
// "references" edges that records a cycle for every edge leading back onto
// the current path. Ids are the edge texts, compared exactly; no module
// resolution is guessed. The search keeps its own stack, so a chain of any
// length completes, and the path is one shared list (linear, not quadratic).
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {

namespace {

constexpr std::size_t kMaxStarts = 300;
constexpr std::size_t kCycleLimit = 10;

// Successor lists over interned ids; successors in the order their edges
// are first met, each once.
struct Successors {
  std::vector<std::string> ids;
  std::unordered_map<std::string_view, int> index;
  std::vector<std::vector<int>> next;
  std::vector<std::unordered_set<int>> member;
  std::vector<int> sources;  // keys in the order their first edge is met

  int intern(const std::string& id) {
    auto it = index.find(id);
    if (it != index.end()) return it->second;
    const int k = int(ids.size());
    ids.push_back(id);
    next.emplace_back();
    member.emplace_back();
    index.emplace(ids.back(), k);
    return k;
  }
};

// An end of a qualifying edge: absent, null, "" (and other empty values)
// do not qualify; any other value that is not text is malformed.
bool edge_end(const json::Object& edge, std::string_view key, const std::string** out) {
  const json::Value* v = edge.find(key);
  if (v == nullptr || !truthy(*v)) return false;
  if (!v->is_string()) throw AuditError("an edge '" + std::string(key) + "' is not text");
  *out = &v->as_string();
  return true;
}

}  // namespace

json::Array check_circular_deps(const json::Value& graph) {
  const json::Array& edges = list_of_maps(graph, "edges");
  Successors g;
  // Interned views point into `ids`; reserve so that it never reallocates.
  g.ids.reserve(2 * edges.size() + 1);
  for (const json::Value& e : edges) {
    const json::Object& edge = e.as_object();
    if (!member_is(edge, "rel", "imports") && !member_is(edge, "rel", "references")) continue;
    const std::string* from = nullptr;
    const std::string* to = nullptr;
    if (!edge_end(edge, "from", &from) || !edge_end(edge, "to", &to) || *from == *to) continue;
    const int s = g.intern(*from);
    const int d = g.intern(*to);
    if (g.next[s].empty() && g.member[s].empty()) g.sources.push_back(s);
    if (g.member[s].insert(d).second) g.next[s].push_back(d);
  }

  const std::size_t n = g.ids.size();
  std::vector<char> seen(n, 0);
  std::vector<int> on_path(n, -1);  // position in `path`, -1 when not on it
  std::vector<int> path;
  struct Frame {
    int id;
    std::size_t next;
    bool started;
  };
  std::vector<Frame> stack;
  json::Array cycles;

  auto enter = [&](int id) {
    on_path[id] = int(path.size());
    path.push_back(id);
    stack.push_back({id, 0, false});
  };
  auto leave = [&] {
    on_path[stack.back().id] = -1;
    path.pop_back();
    stack.pop_back();
  };

  for (std::size_t k = 0; k < g.sources.size() && k < kMaxStarts; ++k) {
    const int start = g.sources[k];
    if (seen[start]) continue;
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
      const std::vector<int>& succ = g.next[f.id];
      bool descended = false;
      while (f.next < succ.size()) {
        const int nb = succ[f.next++];
        if (on_path[nb] >= 0) {
          json::Array cycle;
          for (std::size_t i = std::size_t(on_path[nb]); i < path.size(); ++i)
            cycle.emplace_back(g.ids[path[i]]);
          cycles.emplace_back(std::move(cycle));
        } else if (!seen[nb]) {
          seen[nb] = 1;
          enter(nb);
          descended = true;
          break;
        }
      }
      if (!descended) leave();
    }
    seen[start] = 1;
  }
  return cycles;
}

}  // namespace quorvel::audit
