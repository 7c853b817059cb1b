// The JVM languages: Java, Kotlin, Kotlin script and Scala share one symbol
// extractor and the import rule; Java and Kotlin also share their keyword
// and summary rows, and Kotlin adds its own declarations.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kJavaExtensions[] = {".java"};
constexpr std::string_view kKotlinExtensions[] = {".kt"};
constexpr std::string_view kKotlinScriptExtensions[] = {".kts"};
constexpr std::string_view kScalaExtensions[] = {".scala"};

constexpr RelationRow kRelations[] = {
    {{R"re(^import\s+([\w.]+))re", MULTILINE}, "imports"},
};

// Types, then methods. A match never starts just after a blank (one
// starting on that blank would come first, and no match ends in a blank),
// so the look-behind changes no result; it keeps long blank runs linear.
// (Guarding modifier words too costs 5x on ordinary files.)
constexpr KeywordRow kJavaKeywords[] = {
    {{R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+([A-Za-z_]\w*))re", NONE}},
    {{R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()re", NONE}},
};

constexpr KeywordRow kKotlinKeywords[] = {
    kJavaKeywords[0],
    kJavaKeywords[1],
    // Kotlin declarations
    {{R"re(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*(?:class|object|interface|fun)\s+([A-Za-z_]\w*))re", MULTILINE}},
};

constexpr SummaryRow kSummary[] = {
    // types and functions
    {{R"re((?:class|interface|enum|fun|record)\s+([A-Za-z_]\w*))re", NONE}},
};

}  // namespace

extern constinit const Language kJava = {
    .name = "Java",
    .extensions = kJavaExtensions,
    .symbols = extract_symbols_java,
    .relations = kRelations,
    .keywords = kJavaKeywords,
    .summary = kSummary,
};

extern constinit const Language kKotlin = {
    .name = "Kotlin",
    .extensions = kKotlinExtensions,
    .symbols = extract_symbols_java,
    .relations = kRelations,
    .keywords = kKotlinKeywords,
    .summary = kSummary,
};

// Scripts get symbols and imports only.
extern constinit const Language kKotlinScript = {
    .name = "Kotlin script",
    .extensions = kKotlinScriptExtensions,
    .symbols = extract_symbols_java,
    .relations = kRelations,
};

extern constinit const Language kScala = {
    .name = "Scala",
    .extensions = kScalaExtensions,
    .symbols = extract_symbols_java,
    .relations = kRelations,
};

}  // namespace quorvel::scanweave
