// Parsing and node access shared by the syntax-tree extractors.
#include <cstdint>
#include <stdexcept>

#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"

namespace quorvel::scanweave_ast::detail {

SyntaxTree::SyntaxTree(const TSLanguage* lang, std::string_view src, std::uint64_t budget_micros) {
  // One parser per parse: parsers are cheap next to parsing, and nothing is
  // shared between calls or threads.
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  if (src.size() > UINT32_MAX) throw std::runtime_error("text too large to parse");
  if (!parser || !ts_parser_set_language(parser.get(), lang))
    throw std::runtime_error("the tree-sitter runtime refused a grammar");
  ts_parser_set_timeout_micros(parser.get(), budget_micros);
  tree_.reset(ts_parser_parse_string(parser.get(), nullptr, src.data(),
                                     static_cast<std::uint32_t>(src.size())));
  // No tree: the budget ran out (the runtime gives up only then).
}

std::string node_text(TSNode n, std::string_view src) {
  std::size_t start = ts_node_start_byte(n);
  std::size_t end = ts_node_end_byte(n);
  if (end > src.size()) end = src.size();
  if (start >= end) return {};
  const std::string_view bytes = src.substr(start, end - start);
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return text::decode_utf8_ignore(bytes);
}

std::string_view strip_ascii(std::string_view s, std::string_view chars) {
  const std::size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

}  // namespace quorvel::scanweave_ast::detail
