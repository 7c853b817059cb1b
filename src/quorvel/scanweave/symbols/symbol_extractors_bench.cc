// Cost of the Python, PHP, Ruby, Java-family, Dart, Go, Rust and Swift
// extractors on ordinary source and on hostile text: long whitespace runs
// (where patterns that open with a whitespace loop restart at every
// character) and long blank-line runs, for the Java family a long run of
// modifier words, and 300 KB files of one crafted line repeated, shaped so
// that a pattern reading across lines would read the rest of the file again
// from every line (bench/README.md lists their times; no file may take 1 s).
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace {

using quorvel::scanweave::SymbolRecord;
using Extractor = std::vector<SymbolRecord> (*)(std::string_view, std::string_view);

constexpr std::size_t kTargetBytes = 200 * 1024;

std::string repeat_to_size(std::string_view unit, std::size_t size = kTargetBytes) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out.append(unit);
  return out;
}

const std::string kPython = repeat_to_size(
    "@app.get(\"/items\")\nasync def list_items(q):\n    if q:\n        return [q]\n    return []\n\n"
    "class Item(Base):\n    name = \"x\"\n\n    def save(self):\n        pass\n\n");
const std::string kPhp = repeat_to_size(
    "class User\n{\n    public function save($x)\n    {\n        return $x;\n    }\n}\n\n");
const std::string kRuby = repeat_to_size("class Account\n\n  def balance\n    0\n  end\nend\n\n");
const std::string kJava = repeat_to_size(
    "/** Docs. */\n@Entity\npublic class Shop {\n    private int count() {\n        return 0;\n"
    "    }\n\n    void reset() {\n    }\n}\n\n");
const std::string kDart = repeat_to_size(
    "/* note */\nclass Foo {\n  int get length => 1;\n  void run() {}\n}\n\n"
    "Future<void> load() async {\n  await fetch(url);\n}\n\n");
const std::string kGo = repeat_to_size(
    "type Config struct {\n\tPort int\n}\n\nfunc (s *Server) Start() error {\n\treturn nil\n}\n\n");
const std::string kRust = repeat_to_size(
    "pub struct Point {\n    x: i32,\n}\n\npub fn parse(input: &str) -> Ast {\n    todo!()\n}\n\n");
// One whitespace run over the whole text, and a run of empty lines.
const std::string kSpaces = repeat_to_size(std::string(79, ' ') + "\n");
const std::string kBlankLines = repeat_to_size("\n");
// One long run of modifier words, which the Java-family type pattern reads as
// a single run of its modifier elements.
const std::string kModifiers = repeat_to_size("public ") + "\nend";

// 300 KB of one line repeated, then an ending that keeps the pattern
// reading to the end of the file.
std::string crafted(std::string_view line, std::string_view ending) {
  return repeat_to_size(line, 300 * 1024) + std::string(ending);
}
const std::string kSwiftAttributeRun = crafted("@a\n", "func");
const std::string kSwiftModifierLines = crafted("public\n", "x");
const std::string kGoUnclosedReceivers = crafted("func (\n", ")");
const std::string kRustUnclosedVisibility = crafted("pub(\n", ") fn");
const std::string kRustPubLines = crafted("pub\n", "fn");
const std::string kJavaUnclosedGenerics = crafted("public a<\n", ">(");
const std::string kJavaUnclosedBareGenerics = crafted(" a<\n", ">(");
const std::string kJavaTypeLines = crafted(" class A\n", "x");
const std::string kPhpFunctionLines = crafted(" function a\n", "x");
const std::string kSwift = repeat_to_size(
    "@objc\npublic final class ViewModel {\n    private func load() {}\n"
    "    static func make() -> ViewModel { ViewModel() }\n}\n\n");

void BM_Extract(benchmark::State& state, Extractor extract, const std::string& text) {
  for (auto _ : state) {
    try {
      auto records = extract(text, "big");
      benchmark::DoNotOptimize(records);
    } catch (const quorvel::regex::RegexError& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

using namespace quorvel::scanweave;
#define SOURCE_BENCH(name, fn, text) \
  BENCHMARK_CAPTURE(BM_Extract, name, fn, text)->Unit(benchmark::kMillisecond)
#define HOSTILE_BENCH(name, fn)                                                           \
  BENCHMARK_CAPTURE(BM_Extract, name##_spaces, fn, kSpaces)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Extract, name##_blank_lines, fn, kBlankLines)->Unit(benchmark::kMillisecond)

SOURCE_BENCH(py_source, extract_symbols_py, kPython);
SOURCE_BENCH(php_source, extract_symbols_php, kPhp);
SOURCE_BENCH(rb_source, extract_symbols_rb, kRuby);
SOURCE_BENCH(java_source, extract_symbols_java, kJava);
SOURCE_BENCH(dart_source, extract_symbols_dart, kDart);
SOURCE_BENCH(go_source, extract_symbols_go, kGo);
SOURCE_BENCH(rs_source, extract_symbols_rs, kRust);
HOSTILE_BENCH(py, extract_symbols_py);
HOSTILE_BENCH(php, extract_symbols_php);
HOSTILE_BENCH(rb, extract_symbols_rb);
HOSTILE_BENCH(java, extract_symbols_java);
SOURCE_BENCH(java_modifier_run, extract_symbols_java, kModifiers);
HOSTILE_BENCH(dart, extract_symbols_dart);
HOSTILE_BENCH(go, extract_symbols_go);
HOSTILE_BENCH(rs, extract_symbols_rs);
SOURCE_BENCH(swift_source, extract_symbols_swift, kSwift);
HOSTILE_BENCH(swift, extract_symbols_swift);
SOURCE_BENCH(crafted_swift_attribute_run, extract_symbols_swift, kSwiftAttributeRun);
SOURCE_BENCH(crafted_swift_modifier_lines, extract_symbols_swift, kSwiftModifierLines);
SOURCE_BENCH(crafted_go_unclosed_receivers, extract_symbols_go, kGoUnclosedReceivers);
SOURCE_BENCH(crafted_rs_unclosed_visibility, extract_symbols_rs, kRustUnclosedVisibility);
SOURCE_BENCH(crafted_rs_pub_lines, extract_symbols_rs, kRustPubLines);
SOURCE_BENCH(crafted_java_unclosed_generics, extract_symbols_java, kJavaUnclosedGenerics);
SOURCE_BENCH(crafted_java_unclosed_bare_generics, extract_symbols_java, kJavaUnclosedBareGenerics);
SOURCE_BENCH(crafted_java_type_lines, extract_symbols_java, kJavaTypeLines);
SOURCE_BENCH(crafted_php_function_lines, extract_symbols_php, kPhpFunctionLines);

}  // namespace
