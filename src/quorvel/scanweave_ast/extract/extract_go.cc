// Go symbols from the syntax tree: functions and methods (exported when the
// name starts upper-case) and upper-case named types ("use_case" for an
// interface, "model" otherwise), with the rows of the whole declaration.
#include "quorvel/common/text.h"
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

// The first character has letter case and is in its upper-case form (any
// script); digits, "_", CJK and lower-case letters fail.
bool starts_upper(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  return text::is_uppercase(text::next_cp(name, pos));
}

}  // namespace

std::vector<SymbolRecord> detail::go_symbols(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  scanweave::SymbolRecorder rec(file_path, content, scanweave::EndRule::brace_block());

  detail::walk_preorder(root, [&](TSNode node, TSNode) {
    const std::string_view t = node_type(node);
    if (t == "function_declaration" || t == "method_declaration") {
      TSNode name = field(node, "name");
      if (ts_node_is_null(name)) return;
      const std::string n = node_text(name, src);
      rec.add_with_end(n, start_row(node), end_row(node), "use_case", "high", starts_upper(n));
    } else if (t == "type_declaration") {
      detail::for_each_child(node, [&](TSNode decl) {
        if (node_type(decl) != "type_spec") return;  // aliases have their own node type
        TSNode name = field(decl, "name");
        if (ts_node_is_null(name)) return;
        const std::string n = node_text(name, src);
        if (!starts_upper(n)) return;
        TSNode type = field(decl, "type");
        const bool interface = !ts_node_is_null(type) && node_type(type) == "interface_type";
        rec.add_with_end(n, start_row(node), end_row(node), interface ? "use_case" : "model",
                         "high", true);
      });
    }
  });
  return rec.take();
}

std::vector<SymbolRecord> extract_symbols_go_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path) {
  if (!g.go) return {};
  detail::SyntaxTree tree(g.go, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::go_symbols, content, file_path);
}

}  // namespace quorvel::scanweave_ast
