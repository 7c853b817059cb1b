// Dart: import, export and part directives as relations; types, then
// functions and methods as keywords and summary names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace dart {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".dart"};

// Control words that the function-head patterns capture as names.
constexpr std::string_view kControlWords[] = {"if", "for", "while", "switch", "return", "catch"};

constexpr RelationRow kRelations[] = {
    {{R"re(^import\s+['\"]([^'\"]+)['\"])re", MULTILINE}, "imports"},
    {{R"re(^export\s+['\"]([^'\"]+)['\"])re", MULTILINE}, "exports"},
    {{R"re(^part\s+['\"]([^'\"]+)['\"])re", MULTILINE}, "imports"},
};

constexpr Pattern kTypes = {R"re(^(?:abstract\s+)?(?:class|mixin|extension|enum)\s+([A-Za-z_]\w*))re", MULTILINE};

constexpr KeywordRow kKeywords[] = {
    {kTypes},
    {{R"re(^\s*(?:static\s+)?(?:Future|Stream|void|int|double|bool|String|dynamic|[\w<>]+)\s+([a-zA-Z]\w*)\s*\()re", MULTILINE}, Take::kNameUnlessSkip, kControlWords},
};

constexpr SummaryRow kSummary[] = {
    {kTypes},
    {{R"re(^\s*(?:static\s+)?(?:[\w<>]+)\s+([a-zA-Z]\w*)\s*\()re", MULTILINE}, false, false, kControlWords},
};

}  // namespace dart

extern constinit const Language kDart = {
    .name = "Dart",
    .extensions = dart::kExtensions,
    .symbols = extract_symbols_dart,
    .relations = dart::kRelations,
    .keywords = dart::kKeywords,
    .summary = dart::kSummary,
};

}  // namespace quorvel::scanweave
