// Data and documents: scanned as file nodes with their text, keywords of
// the rules for all files and a first-line summary, but no rows of their
// own.
#include "quorvel/scanweave/languages/language.h"

namespace quorvel::scanweave {
namespace data_files {

constexpr std::string_view kJsonExtensions[] = {".json"};
constexpr std::string_view kYamlExtensions[] = {".yaml", ".yml"};
constexpr std::string_view kMarkdownExtensions[] = {".md"};

}  // namespace data_files

extern constinit const Language kJson = {.name = "JSON", .extensions = data_files::kJsonExtensions};
extern constinit const Language kYaml = {.name = "YAML", .extensions = data_files::kYamlExtensions};
extern constinit const Language kMarkdown = {.name = "Markdown", .extensions = data_files::kMarkdownExtensions};

}  // namespace quorvel::scanweave
