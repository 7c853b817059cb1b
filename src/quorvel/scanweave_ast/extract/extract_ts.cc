// TypeScript, TSX, JavaScript and JSX symbols from the syntax tree:
// function declarations, const/let-bound function values, classes,
// interfaces, type aliases, enums and methods; first name wins.
#include "quorvel/scanweave/symbols/symbol_common.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"
#include "quorvel/scanweave_ast/extract/walkers_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using detail::end_row;
using detail::field;
using detail::node_text;
using detail::node_type;
using detail::start_row;

// Exported when the immediate parent is an export; no further ancestor
// counts. ("export_default_declaration" belongs to no grammar version we
// build, but is the third export form the rule names.)
bool is_exported(TSNode parent) {
  if (ts_node_is_null(parent)) return false;
  const std::string_view t = node_type(parent);
  return t == "export_statement" || t == "export_clause" || t == "export_default_declaration";
}

// A declarator's value that makes it a function symbol. These grammar
// versions call a function expression "function_expression"; older ones
// called it "function".
bool is_function_value(std::string_view t) {
  return t == "arrow_function" || t == "function_expression" || t == "function";
}

enum class Row { None, Function, Lexical, Model, Method };

Row row_of(std::string_view t) {
  if (t == "function_declaration" || t == "generator_function_declaration") return Row::Function;
  if (t == "lexical_declaration") return Row::Lexical;
  if (t == "class_declaration" || t == "interface_declaration" || t == "type_alias_declaration" ||
      t == "enum_declaration")
    return Row::Model;
  if (t == "method_definition") return Row::Method;
  return Row::None;
}

}  // namespace

std::vector<SymbolRecord> detail::ts_symbols(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  scanweave::SymbolRecorder rec(file_path, content, scanweave::EndRule::brace_block());

  detail::walk_preorder(root, [&](TSNode node, TSNode parent) {
    const Row row = row_of(node_type(node));
    if (row == Row::None) return;
    if (row == Row::Lexical) {
      const bool exported = is_exported(parent);
      detail::for_each_child(node, [&](TSNode decl) {
        if (node_type(decl) != "variable_declarator") return;
        TSNode name = field(decl, "name");
        TSNode value = field(decl, "value");
        if (ts_node_is_null(name) || ts_node_is_null(value)) return;
        if (!is_function_value(node_type(value))) return;
        const std::string n = node_text(name, src);
        if (n.empty()) return;
        const auto c = scanweave::classify_ts(n, exported);
        rec.add_with_end(n, start_row(node), end_row(node), c.symbol_type, c.confidence, exported);
      });
      return;
    }
    TSNode name = field(node, "name");
    if (ts_node_is_null(name)) return;
    const std::string n = node_text(name, src);
    if (n.empty()) return;
    switch (row) {
      case Row::Function: {
        const bool exported = is_exported(parent);
        const auto c = scanweave::classify_ts(n, exported);
        rec.add_with_end(n, start_row(node), end_row(node), c.symbol_type, c.confidence, exported);
        break;
      }
      case Row::Model:
        rec.add_with_end(n, start_row(node), end_row(node), "model", "high", is_exported(parent));
        break;
      case Row::Method:
        if (n.front() != '#')
          rec.add_with_end(n, start_row(node), end_row(node), "use_case", "medium", false);
        break;
      default:
        break;
    }
  });
  return rec.take();
}

std::vector<SymbolRecord> extract_symbols_ts_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path, std::string_view ext) {
  const TSLanguage* lang = ts_family_language(g, ext);
  if (!lang) return {};
  detail::SyntaxTree tree(lang, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::ts_symbols, content, file_path);
}

}  // namespace quorvel::scanweave_ast
