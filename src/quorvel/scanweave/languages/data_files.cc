// Data and documents: scanned as file nodes with their text, keywords of
// the rules for all files and a first-line summary, but no rows of their
// own.
#include "quorvel/scanweave/languages/language.h"

namespace quorvel::scanweave {
namespace {

constexpr std::string_view kJsonExtensions[] = {".json"};
constexpr std::string_view kYamlExtensions[] = {".yaml", ".yml"};
constexpr std::string_view kMarkdownExtensions[] = {".md"};

}  // namespace

extern constinit const Language kJson = {.name = "JSON", .extensions = kJsonExtensions};
extern constinit const Language kYaml = {.name = "YAML", .extensions = kYamlExtensions};
extern constinit const Language kMarkdown = {.name = "Markdown", .extensions = kMarkdownExtensions};

}  // namespace quorvel::scanweave
