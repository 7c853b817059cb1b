// Per-file cost of relations, keywords and summaries: a realistic source
// file, and the shapes that make backtracking patterns quadratic (long
// identifier runs, long blank runs, an unclosed doc comment, a long blank
// run after "import"), at 300 kB.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {
namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Defeats "required character" short cuts: every rule has something to find.
constexpr std::string_view kTail =
    "\nclass Zed import x from 'y' require('z') foo(x) { */ app.get('/a') fetch('/b') "
    "x:Class=\"a.b\" x:Name=\"c\" <a> def f(): fn g() func h() using x; use y; see src/a.ts\n";

std::string realistic_ts() {
  return repeat(
      "import { useState } from 'react'\nimport api from './api/client'\n"
      "/** Renders the order list with filters. */\nexport function OrderList({ orders }) {\n"
      "  const [q, setQ] = useState('')\n  fetch('/api/orders?status=open').then(r => r.json())\n"
      "  return orders.filter(o => o.name.includes(q)).map(o => <Row key={o.id} {...o} />)\n}\n"
      "export class OrderStore { load() { return api.get('/orders') } }\n",
      20000);
}

enum Shape { kRealistic, kIdentifierRun, kBlankRun, kBlankLines, kUnclosedComment, kImportBlanks, kImportLines };

std::string shaped(Shape shape) {
  switch (shape) {
    case kRealistic: return realistic_ts();
    case kIdentifierRun: return repeat("a", 300000) + std::string(kTail);
    case kBlankRun: return repeat(" ", 300000) + std::string(kTail);
    case kBlankLines: return repeat("\n", 300000) + std::string(kTail);
    case kUnclosedComment: return "/**" + repeat(" ", 300000) + std::string(kTail);
    // The import rules on a keyword followed by a long blank run, with
    // quotes and a "from" only further on.
    case kImportBlanks: return "import" + repeat(" ", 300000) + std::string(kTail);
    case kImportLines: return "import" + repeat("\n", 300000) + std::string(kTail);
  }
  return {};
}

const char* const kExts[] = {".ts", ".py", ".java", ".cs", ".c", ".dart", ".rb", ".swift"};

void BM_Relations(benchmark::State& state) {
  const std::string text = shaped(Shape(state.range(0)));
  const std::string path = std::string("src/file") + kExts[state.range(1)];
  for (auto _ : state) benchmark::DoNotOptimize(parse_relations_with_id("src/file", path, text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Keywords(benchmark::State& state) {
  const std::string text = shaped(Shape(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(extract_keywords(text, kExts[state.range(1)]));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Summary(benchmark::State& state) {
  const std::string text = shaped(Shape(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(make_summary(text, "src/a/file", kExts[state.range(1)]));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_NameKeywords(benchmark::State& state) {
  const char* names[] = {"getUserById", "XMLHttpRequest", "API_BASE_URL", "handle", "parseURL2Json"};
  for (auto _ : state)
    for (const char* n : names) benchmark::DoNotOptimize(name_keywords(n));
  state.SetItemsProcessed(state.iterations() * std::size(names));
}

void ShapesAndExts(benchmark::internal::Benchmark* b) {
  for (int shape = kRealistic; shape <= kImportLines; ++shape)
    for (int ext = 0; ext < static_cast<int>(std::size(kExts)); ++ext) b->Args({shape, ext});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Relations)->Apply(ShapesAndExts);
BENCHMARK(BM_Keywords)->Apply(ShapesAndExts);
BENCHMARK(BM_Summary)->Apply(ShapesAndExts);
BENCHMARK(BM_NameKeywords);

}  // namespace
}  // namespace quorvel::scanweave
