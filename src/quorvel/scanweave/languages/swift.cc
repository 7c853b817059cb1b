// Swift: imported modules as relations; types, then functions as keywords.
// The summary lists no Swift names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".swift"};

constexpr RelationRow kRelations[] = {
    {{R"re(^import\s+([A-Za-z_]\w*))re", MULTILINE}, "imports"},
};

constexpr KeywordRow kKeywords[] = {
    {{R"re(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))re", MULTILINE}},
    {{R"re(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*func\s+([A-Za-z_]\w*))re", MULTILINE}},
};

}  // namespace

extern constinit const Language kSwift = {
    .name = "Swift",
    .extensions = kExtensions,
    .symbols = extract_symbols_swift,
    .relations = kRelations,
    .keywords = kKeywords,
};

}  // namespace quorvel::scanweave
