// Splits one packwright run into its three costs: loading the stored graph,
// retrieving for the question, and packing (summaries, excerpts, sections).
// Bench-only: the pack itself must stay a few milliseconds next to the
// other two, which a whole-program timing cannot show.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/fer/context.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/packwright/packwright.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pack_split GRAPH_JSON PROJECT_ROOT QUERY [PACK_RUNS]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  using clock = std::chrono::steady_clock;
  auto seconds = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  const fs::path graph_json = quorvel::paths::resolve(argv[1]);
  const fs::path root = quorvel::paths::resolve(argv[2]);
  const std::string query = argv[3];
  // A run count of zero or below becomes one, so `packs` is never empty and `front()` and the
  // median below always have an element; with no fourth argument the pack is run 20 times.
  const int runs = argc > 4 ? std::max(1, std::stoi(argv[4])) : 20;
  const quorvel::fer::Context ctx = quorvel::fer::Context::from_process();
  const fs::path capability_index = ctx.locations().capability_index;

  const auto t0 = clock::now();
  const quorvel::packwright::PackGraph graph =
      quorvel::packwright::load_pack_graph_at(graph_json, graph_json.parent_path(), root, ctx.workers());
  const auto t1 = clock::now();
  // Retrieval runs once, outside the loop, and every pack run below reuses this one result, so
  // only packing is repeated.
  const quorvel::fer::RetrieveResult result =
      quorvel::fer::retrieve(graph.graph.graph(), query, 8, 40, capability_index, ctx.workers());
  const auto t2 = clock::now();
  std::vector<double> packs;
  std::size_t bytes = 0;
  // Each run reloads the summaries inside its timed span, so the pack time includes reading them;
  // `bytes` keeps the size of the last run's pack.
  for (int i = 0; i < runs; ++i) {
    const auto a = clock::now();
    const quorvel::json::Value summaries = quorvel::packwright::load_summaries(root);
    bytes = quorvel::packwright::pack(result, summaries, graph, root).size();
    packs.push_back(seconds(a, clock::now()));
  }
  // The sort below reorders the times, so the first run's time is saved before it to be printed
  // beside the median.
  const double first = packs.front();
  std::sort(packs.begin(), packs.end());
  // The median is `packs[size / 2]`: with 20 runs that is index 10, the upper of the two middle
  // times.
  std::printf("load %.3f s, retrieve %.3f s, pack %.2f ms (median of %d, the first %.2f ms), %zu bytes\n",
              seconds(t0, t1), seconds(t1, t2), packs[packs.size() / 2] * 1000, runs,
              first * 1000, bytes);
  return 0;
}
