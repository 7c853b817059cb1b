// Cost of the two MD5 uses of a scan, which together are a sixth to a fifth
// of a full scan (bench/README.md): the file hash over the decoded text, and
// a symbol's body hash over its window of lines (50 lines for Go, Rust and
// C), which joins the lines before hashing them.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/common/md5.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace {

std::string source(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "\tif err := s.handle(ctx, req); err != nil {\n\t\treturn err\n\t}\n";
  return out;
}

void BM_FileHash(benchmark::State& state) {
  const std::string text = source(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::md5::short_hex(text));
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_FileHash)->Arg(1 << 10)->Arg(16 << 10)->Arg(256 << 10);

void BM_BodyHash50Lines(benchmark::State& state) {
  const std::string text = source(64 << 10);
  const quorvel::scanweave::Lines lines = quorvel::scanweave::split_lines(text);
  std::int64_t start = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvel::scanweave::body_hash(lines, start, start + 49));
    start = (start + 7) % std::int64_t(lines.size() - 50);
  }
}
BENCHMARK(BM_BodyHash50Lines);

}  // namespace
