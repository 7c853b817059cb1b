// One file's extraction (a parse for symbols and imports) on crafted text
// that the parse budget exists for. Runs of quote characters make the
// runtime's error recovery quadratic in TypeScript, JavaScript and Go (not
// in Python): it copies ever longer child lists, so such a parse passes the
// work bound (kParseWorkBytes handed out in all) or, in Go, the memory
// bound. Long runs of nested or unclosed brackets and calls make it hold
// hundreds of MB: those pass the memory bound (kParseMemoryBytes held at
// once). Either way the file is read by the fallbacks.
// Counters: the bound passed (0 none, 1 CPU time, 2 memory, 3 work), the
// most the tree held and what it was handed in all (MiB), and the symbols
// found (the function before the crafted run is found by the fallback).
// Bounds: each shape within about 3 s; figures in bench/README.md.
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

// `head`, then as many `open` as fit in 299,000 bytes with `middle` and
// one `close` for each.
std::string nested(const std::string& head, const std::string& open, const std::string& middle,
                   const std::string& close) {
  const std::size_t n = (299000 - head.size() - middle.size()) / (open.size() + close.size());
  std::string s = head;
  for (std::size_t i = 0; i < n; ++i) s += open;
  s += middle;
  for (std::size_t i = 0; i < n; ++i) s += close;
  return s;
}

const std::string kDeclarations =
    "import { a } from './a';\nexport function alpha() { return 1; }\nexport class Beta {}\n"
    "export const gamma = () => 2;\n";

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
      {"go, 299 KB of a[a[a[...]]]", ".go", nested("package p; var x = ", "a[", "0", "]")},
      {"go, 299 KB of f(f(f(...)))", ".go", nested("package p; var x = ", "f(", "0", ")")},
      {"ts, 299 KB of f<a>(f<a>(...))", ".ts", nested("export function alpha() {}\nx = ", "f<a>(", "0", ")")},
      {"js, declarations and 21,000 \"", ".js", kDeclarations + std::string(21000, '"')},
      {"js, declarations and 26,000 \"", ".js", kDeclarations + std::string(26000, '"')},
  };
  return shapes[which];
}
constexpr int kShapes = 12;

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
  state.counters["held_MiB"] = double(got.tree_peak_bytes) / (1 << 20);
  state.counters["handed_MiB"] = double(got.tree_allocated_bytes) / (1 << 20);
  state.counters["symbols"] = double(got.symbols.size());
}
BENCHMARK(BM_HostileParse)->DenseRange(0, kShapes - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::scanweave_ast
