// Chooses, per file, between the syntax-tree extractors and the regex
// fallbacks by extension and by the grammars this process loaded. A file
// whose parse (or a walk over its tree) passes a bound of its budget is
// read as if its grammar were not available.
#include <optional>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"
#include "quorvel/scanweave_ast/extract/walkers_internal.h"

namespace quorvel::scanweave_ast {
namespace {

bool ts_family(std::string_view ext) {
  return ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx";
}

using SymbolWalk = std::vector<SymbolRecord> (*)(TSNode, std::string_view, std::string_view);
using ImportWalk = std::vector<Edge> (*)(TSNode, std::string_view, std::string_view);

// The grammar and walks that serve a file, or none.
struct TreeChoice {
  const TSLanguage* lang = nullptr;
  SymbolWalk symbols = nullptr;
  ImportWalk imports = nullptr;
};

TreeChoice choose(const Grammars& g, std::string_view ext) {
  if (g.ast_available && ts_family(ext))
    return {ts_family_language(g, ext), detail::ts_symbols, detail::ts_imports};
  if (g.ast_available && ext == ".py") return {g.python, detail::py_symbols, detail::py_imports};
  if (g.go_available() && ext == ".go") return {g.go, detail::go_symbols, detail::go_imports};
  return {};
}

// Symbols without a tree: the regex extractors for the TypeScript family,
// Python and PHP. They are linked in; switched off, they count as a
// library that could not be loaded: no symbols, no message. Go without
// its grammar gets none.
std::vector<SymbolRecord> regex_symbols(const Grammars& g, std::string_view content,
                                        std::string_view file_id, std::string_view ext) {
  if (!g.regex_available) return {};
  if (ts_family(ext)) return scanweave::extract_symbols_ts(content, file_id);
  if (ext == ".py") return scanweave::extract_symbols_py(content, file_id);
  if (ext == ".php") return scanweave::extract_symbols_php(content, file_id);
  return {};
}

}  // namespace

std::vector<SymbolRecord> extract_symbols(const Grammars& g, std::string_view content,
                                          std::string_view file_id, std::string_view ext) {
  if (const TreeChoice c = choose(g, ext); c.lang) {
    detail::SyntaxTree tree(c.lang, content, g.parse_budget);
    if (tree.parsed()) {
      std::vector<SymbolRecord> out = c.symbols(tree.root(), content, file_id);
      if (tree.parsed()) return out;
    }
  }
  return regex_symbols(g, content, file_id, ext);
}

std::vector<Edge> extract_imports(const Grammars& g, std::string_view content,
                                  std::string_view file_id, std::string_view ext) {
  if (const TreeChoice c = choose(g, ext); c.lang) {
    detail::SyntaxTree tree(c.lang, content, g.parse_budget);
    if (tree.parsed()) {
      std::vector<Edge> out = c.imports(tree.root(), content, file_id);
      if (tree.parsed()) return out;
    }
  }
  return parse_relations_regex(file_id, content);
}

FileExtraction extract_file(const Grammars& g, std::string_view content, std::string_view file_id,
                            std::string_view ext) {
  // One parse serves both walks.
  if (const TreeChoice c = choose(g, ext); c.lang) {
    detail::SyntaxTree tree(c.lang, content, g.parse_budget);
    FileExtraction out;
    if (tree.parsed()) out.symbols = c.symbols(tree.root(), content, file_id);
    if (tree.parsed()) out.imports = c.imports(tree.root(), content, file_id);
    out.tree_peak_bytes = tree.memory().peak_bytes();
    out.tree_allocated_bytes = tree.memory().allocated_bytes();
    out.given_up = tree.given_up();
    if (out.given_up == GiveUp::none) return out;
    out.symbols = regex_symbols(g, content, file_id, ext);
    out.imports = parse_relations_regex(file_id, content);
    return out;
  }
  return {regex_symbols(g, content, file_id, ext), parse_relations_regex(file_id, content)};
}

}  // namespace quorvel::scanweave_ast
