// retrieve() on a synthetic graph of 50,000 files with five symbols each
// (300,000 nodes, 500,000 edges), the size a large monorepo reaches. It
// runs on every prompt through `fer prime`, so it must stay well under a
// second once the graph is loaded. File contents are kept short: retrieval
// never reads them. Each retrieval runs on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/common/json.h"
#include "quorvel/fer/retrieve.h"

namespace quorvel::fer {
namespace {

const json::Value& big_graph() {
  static const json::Value graph = [] {
    static const char* const kDirs[] = {"src/pages/checkout", "src/components/ui",
                                        "src/api/orders",     "src/services/payment",
                                        "src/hooks",          "web/admin-portal/src/views",
                                        "lib/utils",          "docs/guides"};
    static const char* const kWords[] = {"order", "payment", "cart",  "user",  "invoice",
                                         "status", "button", "badge", "table", "session"};
    json::Array nodes, edges;
    nodes.reserve(300000);
    edges.reserve(500000);
    for (int f = 0; f < 50000; ++f) {
      const std::string dir = kDirs[f % 8];
      const std::string word = kWords[f % 10];
      const std::string ext = (f % 8 == 7) ? ".md" : (f % 3 ? ".ts" : ".tsx");
      const std::string id = dir + "/" + word + "_" + std::to_string(f) + ext;
      json::Object file{{"id", id},
                        {"kind", "file"},
                        {"path", id},
                        {"ext", ext},
                        {"size", 1200},
                        {"keywords", json::Array{word, "handler", "get" + word}},
                        {"content", std::string(200, 'x')},
                        {"summary", "Handles the " + word + " flow of " + dir},
                        {"file_hash", "0123abcd"}};
      nodes.push_back(json::Value(std::move(file)));
      for (int s = 0; s < 5; ++s) {
        const std::string name = word + "Part" + std::to_string(s);
        const std::string sid = id + "::" + name;
        json::Object sym{{"id", sid},          {"kind", "symbol"},
                         {"path", id},         {"ext", ext},
                         {"size", 20},         {"keywords", json::Array{name, word, "part"}},
                         {"symbol_type", "utility"}, {"name", name},
                         {"line_start", s * 20}, {"line_end", s * 20 + 19},
                         {"body_hash", "abcdef01"}, {"confidence", s % 2 ? "high" : "medium"},
                         {"exported", true}};
        nodes.push_back(json::Value(std::move(sym)));
        edges.push_back(json::Value(json::Object{{"from", id}, {"to", sid}, {"rel", "contains"}}));
      }
      for (int k = 1; k <= 5; ++k) {
        const int g = (f * 7 + k * 131) % 50000;
        const std::string target = k == 5 ? "@/components/ui/Button"
                                          : "./" + std::string(kWords[g % 10]) + "_" + std::to_string(g);
        edges.push_back(
            json::Value(json::Object{{"from", id}, {"to", target}, {"rel", "imports"}}));
      }
    }
    json::Object g{{"root", "/bench"}, {"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
    return json::Value(std::move(g));
  }();
  return graph;
}

// On the benchmark's argument many threads (0: one per processor, a program's default).
void run(benchmark::State& state, const char* query) {
  const json::Value& graph = big_graph();
  const auto workers = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    RetrieveResult r = workers == 0 ? retrieve(graph, query, 12, 20, "/nonexistent/functionality_index.md")
                                    : retrieve(graph, query, 12, 20, "/nonexistent/functionality_index.md", workers);
    benchmark::DoNotOptimize(r);
  }
}

void BM_RetrieveUiQuery(benchmark::State& state) {
  run(state, "Fix checkout payment button status on the order page");
}
void BM_RetrieveRouteQuery(benchmark::State& state) {
  run(state, "Why does GET /api/orders/{id} return 500?");
}
void BM_RetrieveNoMatch(benchmark::State& state) { run(state, "zzz qqq"); }

// Baselines: what merely visiting every node key and hashing every edge
// end costs on this machine, the floor under the retrieval figures.
void BM_TouchNodes(benchmark::State& state) {
  const json::Value& graph = big_graph();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const json::Value& v : graph.get("nodes")->as_array()) {
      for (const auto& [k, x] : v.as_object()) {
        n += k.size() + (x.is_string() ? x.as_string().size() : 0);
      }
    }
    benchmark::DoNotOptimize(n);
  }
}
void BM_TouchEdges(benchmark::State& state) {
  const json::Value& graph = big_graph();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const json::Value& v : graph.get("edges")->as_array()) {
      const json::Object& o = v.as_object();
      n += std::hash<std::string_view>{}(o.find("from")->as_string());
      n += std::hash<std::string_view>{}(o.find("to")->as_string());
    }
    benchmark::DoNotOptimize(n);
  }
}

// One thread (the floor the passes on all cores are measured against),
// then as fer runs it.
BENCHMARK(BM_RetrieveUiQuery)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveRouteQuery)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveNoMatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchEdges)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::fer
