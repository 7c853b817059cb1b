// C and C++ sources and headers: quoted includes as relations; function
// heads and type declarations as keywords and summary names.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace c_cpp {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".c", ".cpp", ".h", ".hpp"};

// Control words that the function-head patterns capture as names.
constexpr std::string_view kControlWords[] = {"if", "for", "while", "switch", "return", "sizeof", "catch"};

constexpr RelationRow kRelations[] = {
    // #include "file" at the very start of a line
    {{R"re(^#include\s+"([^"]+)")re", MULTILINE}, "includes"},
};

constexpr KeywordRow kKeywords[] = {
    // function heads whose line has no ";", then type declarations
    {{R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;]*$)re", MULTILINE}, Take::kNameUnlessSkip, kControlWords},
    {{R"re(^(?:class|struct|enum|namespace|union)\s+([A-Za-z_]\w*))re", MULTILINE}},
};

constexpr SummaryRow kSummary[] = {
    // type declarations, then function definitions
    {{R"re(^(?:class|struct|enum|union|namespace)\s+([A-Za-z_]\w*))re", MULTILINE}},
    {{R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)re", MULTILINE}, false, false, kControlWords},
};

}  // namespace c_cpp

extern constinit const Language kCCpp = {
    .name = "C/C++",
    .extensions = c_cpp::kExtensions,
    .symbols = extract_symbols_c_cpp,
    .relations = c_cpp::kRelations,
    .keywords = c_cpp::kKeywords,
    .summary = c_cpp::kSummary,
};

}  // namespace quorvel::scanweave
