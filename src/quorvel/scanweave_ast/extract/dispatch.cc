// Chooses, per file, between the syntax-tree extractors and the regex
// fallbacks by extension and by the grammars this process loaded.
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {
namespace {

bool ts_family(std::string_view ext) {
  return ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx";
}

}  // namespace

std::vector<SymbolRecord> extract_symbols(const Grammars& g, std::string_view content,
                                          std::string_view file_id, std::string_view ext) {
  if (g.ast_available) {
    if (ts_family(ext)) return extract_symbols_ts_ast(g, content, file_id, ext);
    if (ext == ".py") return extract_symbols_py_ast(g, content, file_id);
  }
  if (g.go_available() && ext == ".go") return extract_symbols_go_ast(g, content, file_id);
  // The regex extractors are linked in; switched off, they count as a
  // library that could not be loaded: no symbols, no message.
  if (!g.regex_available) return {};
  if (ts_family(ext)) return scanweave::extract_symbols_ts(content, file_id);
  if (ext == ".py") return scanweave::extract_symbols_py(content, file_id);
  if (ext == ".php") return scanweave::extract_symbols_php(content, file_id);
  return {};
}

std::vector<SymbolRecord> extract_symbols(std::string_view content, std::string_view file_id,
                                          std::string_view ext) {
  return extract_symbols(grammars(), content, file_id, ext);
}

std::vector<Edge> extract_imports(const Grammars& g, std::string_view content,
                                  std::string_view file_id, std::string_view ext) {
  if (g.ast_available) {
    if (ts_family(ext)) return extract_imports_ts_ast(g, content, file_id, ext);
    if (ext == ".py") return extract_imports_py_ast(g, content, file_id);
  }
  if (g.go_available() && ext == ".go") return extract_imports_go_ast(g, content, file_id);
  return parse_relations_regex(file_id, content);
}

std::vector<Edge> extract_imports(std::string_view content, std::string_view file_id,
                                  std::string_view ext) {
  return extract_imports(grammars(), content, file_id, ext);
}

}  // namespace quorvel::scanweave_ast
