// Import edges from syntax trees: TypeScript/JavaScript import statements
// and require calls, Python import and from-import statements, Go import
// entries. Pre-order, so edges follow the position of their node; repeats
// are kept. Each language cleans its specifiers its own way.
#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"
#include "quorvel/scanweave_ast/extract/walkers_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using detail::field;
using detail::node_text;
using detail::node_type;
using detail::strip_ascii;

// Copies both views into owned strings, so an edge stays valid after the content and path views
// are gone.
Edge edge(std::string_view from, std::string_view to, const char* rel) {
  return Edge{std::string(from), std::string(to), rel};
}

}  // namespace

// A TS/JS import_statement gives an edge from its source field, with runs of either quote stripped
// from both ends. A call gives edges only when its function text is exactly "require", and then
// only for direct arguments of type string. For example, require('a', "b", `c`, name) gives a and
// b, while module.require('m') and import('dyn') give nothing.
std::vector<Edge> detail::ts_imports(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  std::vector<Edge> edges;
  detail::walk_preorder(root, [&](TSNode node, TSNode) {
    const std::string_view t = node_type(node);
    if (t == "import_statement") {
      TSNode source = field(node, "source");
      if (!ts_node_is_null(source))
        edges.push_back(edge(file_path, strip_ascii(node_text(source, src), "'\""), "imports"));
    } else if (t == "call_expression") {
      TSNode fn = field(node, "function");
      TSNode args = field(node, "arguments");
      if (ts_node_is_null(fn) || ts_node_is_null(args) || node_text(fn, src) != "require") return;
      detail::for_each_child(args, [&](TSNode arg) {
        if (node_type(arg) == "string")
          edges.push_back(edge(file_path, strip_ascii(node_text(arg, src), "'\""), "requires"));
      });
    }
  });
  return edges;
}

std::vector<Edge> extract_imports_ts_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path, std::string_view ext) {
  // The lookup is null when the group is unavailable, so no tree is parsed in that case.
  const TSLanguage* lang = ts_family_language(g, ext);
  if (!lang) return {};
  // The parse runs under g.parse_budget, and walk_parsed applies ts_imports to the resulting tree.
  detail::SyntaxTree tree(lang, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::ts_imports, content, file_path);
}

std::vector<Edge> detail::py_imports(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  std::vector<Edge> edges;
  detail::walk_preorder(root, [&](TSNode node, TSNode) {
    const std::string_view t = node_type(node);
    // Each dotted_name or aliased_import child of a plain import gives one edge. For an alias,
    // only the text before " as " is kept and then stripped, so "import a.b.c as d" gives a.b.c.
    if (t == "import_statement") {
      detail::for_each_child(node, [&](TSNode child) {
        const std::string_view ct = node_type(child);
        if (ct != "dotted_name" && ct != "aliased_import") return;
        const std::string name = node_text(child, src);
        std::string_view head = name;
        if (const std::size_t as = head.find(" as "); as != std::string_view::npos)
          head = head.substr(0, as);
        edges.push_back(edge(file_path, text::strip(head), "imports"));
      });
    } else if (t == "import_from_statement") {
      // Only the module_name field is recorded, so the imported names give no edge. Relative
      // modules keep their dots: "from ..models import User, Group" gives "..models".
      TSNode module = field(node, "module_name");
      if (!ts_node_is_null(module))
        edges.push_back(edge(file_path, node_text(module, src), "imports"));
    }
  });
  return edges;
}

std::vector<Edge> extract_imports_py_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path) {
  // g.python is published only with the whole group, so ast_available decides this case.
  if (!g.ast_available) return {};
  detail::SyntaxTree tree(g.python, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::py_imports, content, file_path);
}

std::vector<Edge> detail::go_imports(TSNode root, std::string_view content,
    std::string_view file_path) {
  const std::string_view src = content;
  std::vector<Edge> edges;
  // Only interpreted_string_literal children of an import_spec count, so alias names such as f, _
  // or . are skipped, and so are raw backtick paths. Double quotes are stripped, and an empty path
  // is dropped.
  detail::walk_preorder(root, [&](TSNode node, TSNode) {
    if (node_type(node) != "import_spec") return;
    detail::for_each_child(node, [&](TSNode child) {
      if (node_type(child) != "interpreted_string_literal") return;
      const std::string lit = node_text(child, src);
      const std::string_view path = strip_ascii(lit, "\"");
      if (!path.empty()) edges.push_back(edge(file_path, path, "imports"));
    });
  });
  return edges;
}

std::vector<Edge> extract_imports_go_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path) {
  // Go loads apart from the group, so this checks its own handle rather than ast_available.
  if (!g.go) return {};
  detail::SyntaxTree tree(g.go, content, g.parse_budget);
  return detail::walk_parsed(tree, detail::go_imports, content, file_path);
}

}  // namespace quorvel::scanweave_ast
