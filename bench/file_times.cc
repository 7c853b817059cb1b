// Times each file's whole scan pipeline (read, decode, hash, keywords,
// summary, relations, symbols) the way a full scan runs it, and prints the
// slowest files. Bench-only: the question is whether one file can stall a
// scan, which a whole-run timing cannot answer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/walk.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: file_times DIR [TOP]\n");
    return 2;
  }
  namespace sw = quorvel::scanweave;
  using clock = std::chrono::steady_clock;
  const std::filesystem::path root = quorvel::paths::resolve(argv[1]);
  const std::size_t top = argc > 2 ? std::stoul(argv[2]) : 5;

  std::vector<std::filesystem::path> files = sw::walk_files(root);
  sw::detail::WorkerState worker;
  worker.root_resolved = root;
  std::vector<std::pair<double, std::string>> times;
  times.reserve(files.size());
  double total = 0;
  for (const auto& p : files) {
    auto t0 = clock::now();
    (void)sw::detail::scan_file_alone(p, worker);
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    total += s;
    times.emplace_back(s, p.lexically_relative(root).native());
  }
  std::size_t n = std::min(top, times.size());
  std::partial_sort(times.begin(), times.begin() + n, times.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("files %zu, pipeline total %.3f s\n", times.size(), total);
  for (std::size_t i = 0; i < n; ++i)
    std::printf("%.4f s  %s\n", times[i].first, times[i].second.c_str());
  return 0;
}
