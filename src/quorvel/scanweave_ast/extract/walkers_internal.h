// The per-language walks over an already parsed tree, so that one parse can
// serve both the symbols and the import edges of a file. `content` is the
// text the tree was parsed from (valid UTF-8: its bytes are the parse bytes).
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast::detail {

std::vector<SymbolRecord> ts_symbols(TSNode root, std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> py_symbols(TSNode root, std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> go_symbols(TSNode root, std::string_view content, std::string_view file_path);

std::vector<Edge> ts_imports(TSNode root, std::string_view content, std::string_view file_path);
std::vector<Edge> py_imports(TSNode root, std::string_view content, std::string_view file_path);
std::vector<Edge> go_imports(TSNode root, std::string_view content, std::string_view file_path);

}  // namespace quorvel::scanweave_ast::detail
