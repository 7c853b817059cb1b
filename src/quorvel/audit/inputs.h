// The auditor's inputs: which paths are code files, the graph document
// under the project's .ferrule directory, and project files read as text.
// Everything here only reads; nothing is cached between runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

// Suffixes that make a path a code file, compared exactly (".TS" is not
// ".ts"). The auditor's own set: the scanner's symbol extensions differ.
inline constexpr std::array<std::string_view, 24> CODE_EXTS = {
    ".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".rs", ".java", ".kt", ".cs", ".rb", ".php",
    ".c", ".cpp", ".cc", ".swift", ".dart", ".ex", ".exs", ".scala", ".lua", ".jl", ".hs", ".zig"};

// True when the suffix of the path's final component is one of CODE_EXTS.
bool is_code_file(std::string_view path);

// The graph document at ROOT/.ferrule/info_graph.json as a map, or an empty
// map when there is no usable graph: missing, unreadable, not JSON (a
// leading byte-order mark included), not an object, or the empty object.
// Invalid UTF-8 becomes U+FFFD. Only the keys the checks read are kept.
// Symbol nodes as the graph builders write them (file id under "path",
// 0-based lines) are read as symbols of that file with 1-based lines.
// Throws fs::filesystem_error when the existence test itself fails for
// another reason than a missing path (a directory that may not be searched).
json::Value load_graph(const fs::path& root);

// Project files named by graph ids, confined to the project root: the
// graph may come from a stranger's tree, so an absolute id, an id with a
// ".." component, or one whose resolved path leaves the root reads as
// missing. Only regular files are read (a FIFO would block the run).
class ProjectFiles {
 public:
  explicit ProjectFiles(const fs::path& root);

  // The whole text, invalid UTF-8 replaced by U+FFFD and CR LF / lone CR
  // turned into LF; empty when missing or unreadable. A failing existence
  // test other than "missing" throws fs::filesystem_error.
  std::string read(std::string_view file_id) const;

  // Size in bytes following symbolic links; 0 on any failure.
  std::int64_t size(std::string_view file_id) const;

 private:
  // The joined path when the id stays below the root, else empty.
  fs::path confined(std::string_view file_id) const;
  fs::path root_;
  fs::path real_root_;
};

// ROOT/.ferrule as the place of the auditor's outputs. A stranger's tree
// may hold a .ferrule that is a link to somewhere else; writing there would
// put files outside the project, so that throws locations::OutsideProject.
// A missing .ferrule is returned as it is (the writes then report it).
fs::path output_dir(const fs::path& root);

// The graph's file id of a graph value, which must be text.
std::string_view file_id_text(const json::Value& v);

}  // namespace quorvel::audit
