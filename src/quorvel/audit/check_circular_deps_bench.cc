// The circular-dependency search on a 200,000-id chain closed into one
// cycle, and on a chain with a fifth as many edges leading back along it:
// the search must stay linear in ids and edges, and with many back edges
// only ten or so cycles may be copied out of the long path (target: well
// under a second for each).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "quorvel/audit/checks.h"

namespace {

std::string id(int i) { return "src/m" + std::to_string(i) + ".ts"; }

quorvel::json::Object edge(int from, int to, const char* rel) {
  return quorvel::json::Object{{"from", id(from)}, {"to", id(to)}, {"rel", rel}};
}

quorvel::json::Value chain(int n) {
  quorvel::json::Array list;
  list.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) list.push_back(edge(i, (i + 1) % n, "imports"));
  return quorvel::json::Object{{"edges", std::move(list)}};
}

// m0 > m1 > ... > m(n-1), then n/5 "references" edges from a later id to an
// earlier one, picked by a fixed generator so every run sees the same graph.
quorvel::json::Value chain_with_back_edges(int n) {
  quorvel::json::Array list;
  list.reserve(std::size_t(n) + std::size_t(n) / 5);
  for (int i = 0; i + 1 < n; ++i) list.push_back(edge(i, i + 1, "imports"));
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&](int bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return int((state >> 33) % std::uint64_t(bound));
  };
  for (int k = 0; k < n / 5; ++k) {
    const int from = 1 + next(n - 1);
    list.push_back(edge(from, next(from), "references"));
  }
  return quorvel::json::Object{{"edges", std::move(list)}};
}

void BM_CircularDepsChain(benchmark::State& state) {
  const quorvel::json::Value g = chain(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::audit::check_circular_deps(g));
}
BENCHMARK(BM_CircularDepsChain)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_CircularDepsChainWithBackEdges(benchmark::State& state) {
  const quorvel::json::Value g = chain_with_back_edges(int(state.range(0)));
  std::size_t cycles = 0;
  for (auto _ : state) {
    const quorvel::json::Array found = quorvel::audit::check_circular_deps(g);
    cycles = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["cycles"] = double(cycles);
}
BENCHMARK(BM_CircularDepsChainWithBackEdges)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
