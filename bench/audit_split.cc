// Where an audit's time goes: loads ROOT/.ferrule/info_graph.json and runs
// each check once, printing one "name milliseconds" line per step (load
// first), so the corpus report can split the run into loading and checks.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: audit_split ROOT\n", stderr);
    return 2;
  }
  const std::filesystem::path root = std::filesystem::canonical(argv[1]);
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  auto t = clock::now();
  const quorvel::json::Value graph = quorvel::audit::load_graph(root);
  auto now = clock::now();
  std::printf("load %.1f\n", ms(t, now));
  for (const auto& check : quorvel::audit::kChecks) {
    t = clock::now();
    const quorvel::json::Value found = check.run(graph, root);
    now = clock::now();
    std::printf("%.*s %.1f\n", int(check.key.size()), check.key.data(), ms(t, now));
  }
  return 0;
}
