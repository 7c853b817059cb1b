// Python symbols from the syntax tree: every function at any depth (an
// "api_route" when a route decorator begins within three rows) and every
// class; names starting "_" or "test_" are not recorded.
#include <vector>

#include "quorvel/common/regex.h"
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

const regex::Regex& route_pattern() {
  static const regex::Regex re(R"(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\()",
                               regex::IGNORECASE);
  return re;
}

bool refused_name(std::string_view name) {
  return text::starts_with(name, "_") || text::starts_with(name, "test_");
}

}  // namespace

std::vector<SymbolRecord> detail::py_symbols(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  scanweave::SymbolRecorder rec(file_path, content, scanweave::EndRule::indent());

  // Rows (line-feed counts) where a route decorator's "@" stands, matched
  // over the whole text, strings and comments included.
  std::vector<std::int64_t> route_rows;
  for (const regex::Match& m : route_pattern().finditer(content))
    route_rows.push_back(rec.line_of(m.start()));
  auto near_route = [&](std::int64_t r) {
    for (std::int64_t dl : route_rows)
      if (r - dl <= 3 && dl - r <= 3) return true;
    return false;
  };
  auto add = [&](const std::string& name, TSNode node, std::string_view type) {
    if (name.empty() || refused_name(name)) return;
    rec.add_with_end(name, start_row(node), end_row(node), type, "high", true);
  };

  detail::walk_preorder(root, [&](TSNode node, TSNode) {
    const std::string_view t = node_type(node);
    if (t == "function_definition" || t == "decorated_definition") {
      TSNode target = node;
      if (t == "decorated_definition") {
        bool found = false;
        detail::for_each_child(node, [&](TSNode child) {
          const std::string_view ct = node_type(child);
          if (!found && (ct == "function_definition" || ct == "class_definition")) {
            target = child;
            found = true;
          }
        });
      }
      if (node_type(target) != "function_definition") return;  // a decorated class: later
      TSNode name = field(target, "name");
      if (ts_node_is_null(name)) return;
      // The window is measured from the visited node: for a decorated
      // function, its first decorator's row.
      add(node_text(name, src), node, near_route(start_row(node)) ? "api_route" : "use_case");
    } else if (t == "class_definition") {
      TSNode name = field(node, "name");
      if (!ts_node_is_null(name)) add(node_text(name, src), node, "model");
    }
  });
  return rec.take();
}

std::vector<SymbolRecord> extract_symbols_py_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path) {
  if (!g.ast_available) return {};
  detail::SyntaxTree tree(g.python, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::py_symbols, content, file_path);
}

}  // namespace quorvel::scanweave_ast
