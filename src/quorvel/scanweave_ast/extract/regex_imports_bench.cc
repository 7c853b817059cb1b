// Each rule of the regex import pass, and the whole pass, on files of the
// largest size the scan reads (300000 bytes) shaped against it: long runs
// of spaces, line feeds or letters after the rule's keyword, the keyword
// repeated along one line or on every line, a run of empty lines before it,
// and an opening quote far from its closing one. A tail gives every rule
// something to find, so no rule gives up early. Bound: no file takes 50 ms
// (bench/README.md).
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/regex_imports_internal.h"

namespace quorvel::scanweave_ast {
namespace {

constexpr std::size_t kBytes = 300000;
constexpr std::string_view kTail = "\nimport x from 'y' require('z') import \"q\"\nfrom a import b\n";

// The keyword that opens a match of each rule.
const char* const kKeywords[kImportRuleCount] = {"import", "import", "require('", "import", "from a"};

enum Shape { kSpaces, kLineFeeds, kLetters, kMixedBlanks, kKeywordsOnOneLine, kKeywordLines, kEmptyLinesBefore, kFarQuote, kShapes };
const char* const kShapeNames[kShapes] = {"spaces",        "line_feeds",    "letters",           "mixed_blanks",
                                          "keywords_one_line", "keyword_lines", "empty_lines_before", "far_quote"};

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string shaped(const std::string& kw, Shape shape) {
  std::string body;
  switch (shape) {
    case kSpaces: body = kw + repeat(" ", kBytes); break;
    case kLineFeeds: body = kw + repeat("\n", kBytes); break;
    case kLetters: body = kw + " " + repeat("a", kBytes); break;
    case kMixedBlanks: body = kw + repeat(" \n\t", kBytes); break;
    case kKeywordsOnOneLine: body = repeat(kw + " ", kBytes); break;
    case kKeywordLines: body = repeat(kw + "\n", kBytes); break;
    case kEmptyLinesBefore: body = repeat("\n", kBytes) + kw; break;
    case kFarQuote: body = kw + " \"" + repeat("a ", kBytes); break;
    case kShapes: break;
  }
  return body + std::string(kTail);
}

// range(0): the rule (kImportRuleCount: the whole pass, on the shape built
// for rule 2); range(1): the shape.
void BM_ImportRule(benchmark::State& state) {
  const auto rule = std::size_t(state.range(0));
  const std::string text = shaped(kKeywords[rule < kImportRuleCount ? rule : 1], Shape(state.range(1)));
  state.SetLabel(std::string(rule < kImportRuleCount ? "rule " + std::to_string(rule + 1) : "pass") + " " +
                 kShapeNames[state.range(1)]);
  for (auto _ : state) {
    if (rule < kImportRuleCount) {
      std::vector<Edge> edges;
      append_import_rule(rule, "README.md", text, edges);
      benchmark::DoNotOptimize(edges);
    } else {
      benchmark::DoNotOptimize(parse_relations_regex("README.md", text));
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void RulesAndShapes(benchmark::internal::Benchmark* b) {
  for (int rule = 0; rule <= int(kImportRuleCount); ++rule)
    for (int shape = 0; shape < kShapes; ++shape) b->Args({rule, shape});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ImportRule)->Apply(RulesAndShapes);

}  // namespace
}  // namespace quorvel::scanweave_ast
