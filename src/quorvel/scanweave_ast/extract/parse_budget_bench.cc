// One file's extraction (a parse for symbols and imports) on crafted text
// that the parse budget exists for: runs of quote characters make the
// runtime's error recovery quadratic in TypeScript, JavaScript and Go (not
// in Python), so such a parse is given up once it has spent
// kParseBudgetMicros of its thread's CPU time and the file is read by the
// fallbacks. A long chain of operators and a long run of unclosed brackets
// are shapes the runtime parses within the budget.
// Counters: whether the parse was given up, and the symbols found (the
// function before the quotes is found by the fallback). Bound: the crafted
// file of 250,000 quotes within about 10 s (bench/README.md).
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {
namespace {

struct Shape {
  const char* name;
  const char* ext;
  std::string text;
};

const Shape& shape(std::size_t which) {
  static const Shape shapes[] = {
      {"ts, 250,000 quotes", ".ts", "export function alpha() {}\n" + std::string(250000, '\'')},
      {"py, 250,000 quotes", ".py", "def alpha():\n    pass\n" + std::string(250000, '\'')},
      {"js, 250,000 quotes", ".js", "export function alpha() {}\n" + std::string(250000, '\'')},
      {"ts, 250,000 backticks", ".ts", "export function alpha() {}\n" + std::string(250000, '`')},
      {"go, 250,000 double quotes", ".go", "package p\nfunc Alpha() {}\n" + std::string(250000, '"')},
      {"ts, 145,000 chained +1", ".ts",
       [] {
         std::string s = "export const alpha = () => 0";
         for (int i = 0; i < 145000; ++i) s += "+1";
         return s + ";\n";
       }()},
      {"ts, 290,000 unclosed brackets", ".ts", "export function alpha() {}\n" + std::string(290000, '(')},
  };
  return shapes[which];
}
constexpr int kShapes = 7;

void BM_HostileParse(benchmark::State& state) {
  static const Grammars g = load_grammars("");
  const Shape& s = shape(std::size_t(state.range(0)));
  state.SetLabel(s.name);
  FileExtraction got;
  for (auto _ : state) {
    got = extract_file(g, s.text, "f", s.ext);
    benchmark::DoNotOptimize(got);
  }
  state.counters["given_up"] = double(got.given_up);
  state.counters["symbols"] = double(got.symbols.size());
}
BENCHMARK(BM_HostileParse)->DenseRange(0, kShapes - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::scanweave_ast
