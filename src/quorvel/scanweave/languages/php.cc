// PHP: use directives as relations; functions, classes, interfaces and
// traits as keywords and summary names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace php {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kExtensions[] = {".php"};

constexpr RelationRow kRelations[] = {
    // use Namespace\Name
    {{R"re(^use\s+([\w\\]+))re", MULTILINE}, "imports"},
};

constexpr KeywordRow kKeywords[] = {
    {{R"re((?:function\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|interface\s+([A-Za-z_]\w*)|trait\s+([A-Za-z_]\w*)))re", NONE}},
};

constexpr SummaryRow kSummary[] = {
    {{R"re((?:function|class|interface|trait)\s+([A-Za-z_]\w*))re", NONE}},
};

}  // namespace php

extern constinit const Language kPhp = {
    .name = "PHP",
    .extensions = php::kExtensions,
    .symbols = extract_symbols_php,
    .relations = php::kRelations,
    .keywords = php::kKeywords,
    .summary = php::kSummary,
};

}  // namespace quorvel::scanweave
