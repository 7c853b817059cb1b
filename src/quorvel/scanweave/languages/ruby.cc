// Ruby: require and require_relative as relations; def, class and module
// (indented ones too) as keywords and summary names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace ruby {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kExtensions[] = {".rb"};

constexpr RelationRow kRelations[] = {
    {{R"re((?:require|require_relative)\s+['\"]([^'\"]+)['\"])re", NONE}, "requires"},
};

constexpr Pattern kDeclaration = {R"re(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))re", MULTILINE};

constexpr KeywordRow kKeywords[] = {{kDeclaration}};
constexpr SummaryRow kSummary[] = {{kDeclaration}};

}  // namespace ruby

extern constinit const Language kRuby = {
    .name = "Ruby",
    .extensions = ruby::kExtensions,
    .symbols = extract_symbols_rb,
    .relations = ruby::kRelations,
    .keywords = ruby::kKeywords,
    .summary = ruby::kSummary,
};

}  // namespace quorvel::scanweave
