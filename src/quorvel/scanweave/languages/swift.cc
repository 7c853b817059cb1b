// Swift: imported modules as relations; types, then functions as keywords.
// The summary lists no Swift names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace swift {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".swift"};

constexpr RelationRow kRelations[] = {
    {{R"re(^import\s+([A-Za-z_]\w*))re", MULTILINE}, "imports"},
};

constexpr KeywordRow kKeywords[] = {
    {{R"re(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))re", MULTILINE}},
    {{R"re(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*func\s+([A-Za-z_]\w*))re", MULTILINE}},
};

}  // namespace swift

extern constinit const Language kSwift = {
    .name = "Swift",
    .extensions = swift::kExtensions,
    .symbols = extract_symbols_swift,
    .relations = swift::kRelations,
    .keywords = swift::kKeywords,
};

}  // namespace quorvel::scanweave
