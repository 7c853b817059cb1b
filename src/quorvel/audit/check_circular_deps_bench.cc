// The circular-dependency search on a 200,000-id chain closed into one
// cycle: the search must stay linear in ids and edges (target: well under
// a second).
#include <benchmark/benchmark.h>

#include "quorvel/audit/checks.h"

namespace {

quorvel::json::Value chain(int n) {
  quorvel::json::Array list;
  list.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i)
    list.push_back(quorvel::json::Object{
        {"from", "src/m" + std::to_string(i) + ".ts"}, {"to", "src/m" + std::to_string((i + 1) % n) + ".ts"},
        {"rel", "imports"}});
  return quorvel::json::Object{{"edges", std::move(list)}};
}

void BM_CircularDepsChain(benchmark::State& state) {
  const quorvel::json::Value g = chain(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::audit::check_circular_deps(g));
}
BENCHMARK(BM_CircularDepsChain)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
