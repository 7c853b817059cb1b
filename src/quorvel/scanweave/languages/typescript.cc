// TypeScript and JavaScript, with and without JSX: one symbol extractor and
// one set of keyword and summary rows for all four extensions.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace typescript {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kTsExtensions[] = {".ts", ".tsx"};
constexpr std::string_view kJsExtensions[] = {".js", ".jsx"};

constexpr KeywordRow kKeywords[] = {
    // exported declarations
    {{R"re(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))re", NONE}},
    // export { a, b }
    {{R"re(export\s*\{([^}]+)\})re", NONE}, Take::kExportList},
};

constexpr SummaryRow kSummary[] = {
    // functions and classes anywhere, nested and commented ones too
    {{R"re((?:export\s+)?(?:async\s+)?function\s+([A-Za-z_]\w*)|(?:export\s+)?class\s+([A-Za-z_]\w*))re", MULTILINE}},
};

}  // namespace typescript

extern constinit const Language kTypeScript = {
    .name = "TypeScript",
    .extensions = typescript::kTsExtensions,
    .symbols = extract_symbols_ts,
    .keywords = typescript::kKeywords,
    .summary = typescript::kSummary,
    .lead = Lead::kBlockComment,
};

extern constinit const Language kJavaScript = {
    .name = "JavaScript",
    .extensions = typescript::kJsExtensions,
    .symbols = extract_symbols_ts,
    .keywords = typescript::kKeywords,
    .summary = typescript::kSummary,
    .lead = Lead::kBlockComment,
};

}  // namespace quorvel::scanweave
