// Rust: use paths and mod declarations as relations; functions, types and
// impl targets as keywords; functions and types in the summary.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace rust {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".rs"};

constexpr RelationRow kRelations[] = {
    // use paths and mod declarations in the first column
    {{R"re(^use\s+([\w:]+))re", MULTILINE}, "imports"},
    {{R"re(^mod\s+([A-Za-z_]\w*))re", MULTILINE}, "imports"},
};

constexpr KeywordRow kKeywords[] = {
    // functions, then types and impl targets
    {{R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*))re", MULTILINE}},
    {{R"re(^(?:pub\s+)?(?:struct|enum|trait|impl(?:\s+\w+\s+for)?)\s+([A-Za-z_]\w*))re", MULTILINE}},
};

constexpr SummaryRow kSummary[] = {
    // first-column fn, struct, enum, trait
    {{R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*)|^(?:pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))re", MULTILINE}},
};

}  // namespace rust

extern constinit const Language kRust = {
    .name = "Rust",
    .extensions = rust::kExtensions,
    .symbols = extract_symbols_rs,
    .relations = rust::kRelations,
    .keywords = rust::kKeywords,
    .summary = rust::kSummary,
};

}  // namespace quorvel::scanweave
