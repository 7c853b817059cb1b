// Cost of writing a graph: the graph file and the symbol index, streamed
// from a Go-tree-shaped graph (one file node of 10 KB content per ten symbol
// nodes), and the edge de-duplication before it. The files go to the
// temporary directory (the writes are atomic: a temporary file beside the
// target, then a rename), so the page cache takes them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave/symbol_index.h"

namespace {

using quorvel::scanweave::Edge;
using quorvel::scanweave::InfoGraph;
using quorvel::scanweave::Node;

// Laid out as a scan leaves it: one block of nodes and one of edges per file.
const InfoGraph& graph() {
  static const InfoGraph laid_out = [] {
    InfoGraph g;
    g.root = "/src/go";
    std::string content;
    while (content.size() < 10000) content += "func (s *Server) Serve(l net.Listener) error {\n\treturn nil\n}\n";
    for (int f = 0; f < 2000; ++f) {
      Node file;
      file.id = file.path = "net/http/file_" + std::to_string(f) + ".go";
      file.kind = "file";
      file.ext = ".go";
      file.size = std::int64_t(content.size());
      file.keywords = {"server", "serve", "listener", "http", "handler"};
      file.content = content;
      file.summary = "Go module: Server, Serve, Handler";
      file.file_hash = "0123abcd";
      std::vector<Node> nodes{file};
      std::vector<Edge> edges;
      for (int s = 0; s < 10; ++s) {
        Node sym;
        sym.id = file.id + "::Serve" + std::to_string(s);
        sym.kind = "symbol";
        sym.path = file.id;
        sym.ext = ".go";
        sym.size = 3;
        sym.keywords = {"serve"};
        sym.symbol_type = "use_case";
        sym.name = "Serve" + std::to_string(s);
        sym.line_start = 1 + 3 * s;
        sym.line_end = 3 + 3 * s;
        sym.body_hash = "0123456789abcdef0123456789abcdef";
        sym.confidence = "high";
        sym.exported = true;
        edges.push_back(Edge{file.id, sym.id, "contains"});
        nodes.push_back(std::move(sym));
        ++g.symbol_count;
      }
      edges.push_back(Edge{file.id, "net/http/server.go", "imports"});
      g.nodes.append(std::move(nodes));
      g.edges.append(std::move(edges));
    }
    return g;
  }();
  return laid_out;
}

// The worker count as a program would take it (QUORVEL_WORKERS).
unsigned workers() {
  static const unsigned n = quorvel::parallel::worker_count(std::getenv(quorvel::parallel::kWorkersEnv));
  return n;
}

std::filesystem::path out_path(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

void BM_WriteGraphJson(benchmark::State& state) {
  const InfoGraph& g = graph();
  const auto path = out_path("quorvel_graph_bench.json");
  for (auto _ : state) quorvel::scanweave::write_graph_json(path, g, workers());
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.nodes.size()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteGraphJson)->Unit(benchmark::kMillisecond);

void BM_WriteSymbolIndex(benchmark::State& state) {
  const InfoGraph& g = graph();
  const auto path = out_path("quorvel_symbol_index_bench.json");
  for (auto _ : state) quorvel::scanweave::write_graph_symbol_index(path, g, workers());
  state.SetItemsProcessed(state.iterations() * g.symbol_count);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteSymbolIndex)->Unit(benchmark::kMillisecond);

void BM_DedupeEdges(benchmark::State& state) {
  const InfoGraph& g = graph();
  const std::vector<Edge> edges(g.edges.begin(), g.edges.end());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::scanweave::dedupe_edges(edges));
  state.SetItemsProcessed(state.iterations() * std::int64_t(edges.size()));
}
BENCHMARK(BM_DedupeEdges)->Unit(benchmark::kMillisecond);

}  // namespace
