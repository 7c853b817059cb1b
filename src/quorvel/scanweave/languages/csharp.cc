// C#: using directives as relations; types and methods as keywords; types
// in the summary.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace csharp {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kExtensions[] = {".cs"};

// Every match counts, since first_only is unset; group 1 is the dotted name after the using
// keyword.
constexpr RelationRow kRelations[] = {
    {{R"re(^using\s+([\w.]+))re", MULTILINE}, "imports"},
};

// With NONE these rows may match mid-line; each needs an access modifier, and the look-ahead stops
// class, if, for, while or return being read as a return type.
constexpr KeywordRow kKeywords[] = {
    // types, then methods
    {{R"re((?:public|private|protected|internal)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re", NONE}},
    {{R"re((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?(?!class|if|for|while|return)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()re", NONE}},
};

// Needs no access modifier, so types declared without one still reach the summary.
constexpr SummaryRow kSummary[] = {
    {{R"re((?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re", NONE}},
};

}  // namespace csharp

// No lead is set, so the summary falls back to the first substantial line.
extern constinit const Language kCSharp = {
    .name = "C#",
    .extensions = csharp::kExtensions,
    .symbols = extract_symbols_cs,
    .relations = csharp::kRelations,
    .keywords = csharp::kKeywords,
    .summary = csharp::kSummary,
};

}  // namespace quorvel::scanweave
