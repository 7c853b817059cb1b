// Throughput of the text and regex layers on what a scan feeds them: source
// files of a few hundred kilobytes, mostly ASCII, some with CR LF endings or
// non-ASCII comments, and identifier-sized strings for case mapping.
//
//   text_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"

namespace {

namespace regex = quorvel::regex;
namespace text = quorvel::text;

// Deterministic source-like text of about `bytes` bytes; `non_ascii` mixes in
// lines with accented letters, dashes and emoji.
std::string source(std::size_t bytes, bool non_ascii, bool crlf) {
  // Nine entries, so `r % 9` below can pick any of them; every entry ends in "\n", which the CR LF
  // branch relies on.
  static const char* const kAscii[] = {
      "import { useState, useEffect } from 'react';\n",
      "export function handleRequest(req, res) {\n",
      "    const items = await fetch('/api/v1/items').then(r => r.json());\n",
      "    for (let i = 0; i < items.length; i++) total += items[i].price;\n",
      "}\n",
      "\n",
      "// see docs/guide.md and src/app/routes.tsx\n",
      "class GraphStore(Base):\n",
      "    def load(self, path):\n",
  };
  // Two entries, chosen by `r % 2` below.
  static const char* const kOther[] = {
      "// caf\xc3\xa9 \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9 of the build \xf0\x9f\x9a\x80\n",
      "    name = \"Stra\xc3\x9f" "e\"  # \xce\x9f\xce\x94\xce\x9f\xce\xa3\n",
  };
  std::string out;
  // A fixed seed makes every run build the same bytes, so timings compare across runs and
  // machines.
  unsigned seed = 42;
  // Stops after the first line that reaches `bytes`, so the result can overshoot the target by up
  // to one line.
  while (out.size() < bytes) {
    // Linear congruential step; unsigned arithmetic wraps, so the multiply never overflows into
    // undefined behaviour.
    seed = seed * 1103515245u + 12345u;
    // Uses the high bits, because the low bits of a linear congruential generator repeat with
    // short periods.
    const unsigned r = seed >> 16;
    // With `non_ascii`, about one line in five (`r % 5 == 0`) comes from kOther; otherwise every
    // line is ASCII.
    std::string line = non_ascii && r % 5 == 0 ? kOther[r % 2] : kAscii[r % 9];
    if (crlf) {
      // Drops the trailing "\n" before appending "\r\n", so a line never ends in "\n\r\n".
      line.pop_back();
      line += "\r\n";
    }
    out += line;
  }
  return out;
}

// 300000 bytes, the size of a large source file in a scan.
const std::size_t kFile = 300000;

void BM_SourceTextAscii(benchmark::State& state) {
  // Input is built outside the timed loop, so only source_text is measured.
  const std::string bytes = source(kFile, false, false);
  // DoNotOptimize keeps the returned string observable, so the call cannot be removed as dead
  // code.
  for (auto _ : state) benchmark::DoNotOptimize(text::source_text(bytes));
  // Lets the library report throughput as bytes per second of input.
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SourceTextAscii);

void BM_SourceTextMixedCrLf(benchmark::State& state) {
  // Mixed text with CR LF endings exercises both the non-ASCII decode path and newline
  // translation.
  const std::string bytes = source(kFile, true, true);
  for (auto _ : state) benchmark::DoNotOptimize(text::source_text(bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SourceTextMixedCrLf);

void BM_Splitlines(benchmark::State& state) {
  const std::string s = source(kFile, true, false);
  // splitlines returns views into `s`, so this times the boundary scan rather than copying.
  for (auto _ : state) benchmark::DoNotOptimize(text::splitlines(s));
  state.SetBytesProcessed(std::int64_t(state.iterations() * s.size()));
}
BENCHMARK(BM_Splitlines);

void BM_CpPrefix(benchmark::State& state) {
  const std::string s = source(kFile, true, false);
  // No byte count is set, so this reports time per call only.
  for (auto _ : state) benchmark::DoNotOptimize(text::cp_prefix(s, 24000));
}
BENCHMARK(BM_CpPrefix);

void BM_ToLowerAsciiIdentifier(benchmark::State& state) {
  // Pure ASCII, so to_lower can take its ASCII fast path.
  const std::string s = "handleRequestWithRetry";
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(s));
}
BENCHMARK(BM_ToLowerAsciiIdentifier);

void BM_ToLowerUnicodeIdentifier(benchmark::State& state) {
  // The non-ASCII bytes push to_lower off its ASCII fast path and into full case mapping.
  const std::string s = "Stra\xc3\x9f" "e\xc3\x84rgerOD\xce\x9f\xce\xa3";
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(s));
}
BENCHMARK(BM_ToLowerUnicodeIdentifier);

void BM_FinditerMultilineImports(benchmark::State& state) {
  // Static, so it is compiled once and compile time stays out of the loop; MULTILINE lets `^`
  // match at the start of every line.
  static const regex::Regex re(R"(^\s*import\s+([a-zA-Z0-9_\.]+))", regex::MULTILINE);
  const std::string s = source(kFile, true, false);
  for (auto _ : state) {
    std::size_t n = 0;
    // Summing end(1) consumes each match, so the iteration cannot be optimised away.
    for (const regex::Match& m : re.finditer(s)) n += m.end(1);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * s.size()));
}
BENCHMARK(BM_FinditerMultilineImports);

void BM_FinditerPathMentions(benchmark::State& state) {
  static const regex::Regex re(
      R"(([A-Za-z0-9_\-\/]+\.(dart|go|py|ts|tsx|js|jsx|swift|rs|java|scala|kts|cs|rb|php|kt|c|cpp|h|hpp|md|json|yaml|yml)))");
  const std::string s = source(kFile, true, false);
  for (auto _ : state) {
    std::size_t n = 0;
    for (const regex::Match& m : re.finditer(s)) n += m.end(1);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * s.size()));
}
BENCHMARK(BM_FinditerPathMentions);

void BM_CompileWithWhitespaceClasses(benchmark::State& state) {
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration times compilation; `[^\S\n]`, `\s` and `\w`
    // under IGNORECASE make it build whitespace and word classes.
    regex::Regex re(R"([^\S\n]*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()", regex::IGNORECASE);
    benchmark::DoNotOptimize(re.group_count());
  }
}
BENCHMARK(BM_CompileWithWhitespaceClasses);

}  // namespace

// Supplies main, which parses the benchmark flags.
BENCHMARK_MAIN();
