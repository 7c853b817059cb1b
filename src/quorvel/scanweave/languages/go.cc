// Go: exported functions and methods as keywords. Imports come from the
// rules for all files; the summary lists no Go names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace go {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".go"};

constexpr KeywordRow kKeywords[] = {
    {{R"re(^func\s+(?:\([^)]+\)\s+)?([A-Z]\w*))re", MULTILINE}},
};

}  // namespace go

extern constinit const Language kGo = {
    .name = "Go",
    .extensions = go::kExtensions,
    .symbols = extract_symbols_go,
    .keywords = go::kKeywords,
};

}  // namespace quorvel::scanweave
