// Cost of the C/C++ extractor on 200 KB inputs. The function-definition
// pattern restarts at every line of a run of word characters and blanks and
// scans ahead from each "(" for a "{"; on prose without ";" or "{" that is
// quadratic in the length of the run, and only the JIT keeps it affordable.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/scanweave/symbols/extractors.h"

namespace {

constexpr std::size_t kTargetBytes = 200 * 1024;

std::string repeat_to_size(std::string_view unit) {
  std::string out;
  out.reserve(kTargetBytes + unit.size());
  while (out.size() < kTargetBytes) out.append(unit);
  return out;
}

// Lines of words, each with a parenthesised aside, and the only ";" and "{"
// at the very end: from every line start the pattern runs from its "(" to
// the end of the text before it fails (a "{" must exist somewhere, or the
// engine gives up at once).
std::string prose() {
  return repeat_to_size(
             " * the quick brown fox jumps over the lazy dog and then (quietly) rests\n"
             " * while the other animals keep watch over the sleeping farm at night\n") +
         "end; {\n";
}

// An ordinary source file, repeated.
std::string source() {
  return repeat_to_size(
      "namespace app {\n"
      "struct Point {\n  int x;\n  int y;\n};\n"
      "static int add(int a, int b) {\n  if (a > b) {\n    return a + b;\n  }\n"
      "  return b + a;\n}\n"
      "}  // namespace app\n\n");
}

void BM_ExtractCCpp(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto records = quorvel::scanweave::extract_symbols_c_cpp(text, "big.h");
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

const std::string kProse = prose();
const std::string kSource = source();

BENCHMARK_CAPTURE(BM_ExtractCCpp, prose_200k, kProse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractCCpp, source_200k, kSource)->Unit(benchmark::kMillisecond);

}  // namespace
