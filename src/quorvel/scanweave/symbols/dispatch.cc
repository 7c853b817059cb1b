// Symbol dispatch by extension. Placeholder: no extractor is wired yet.
#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_for_file(std::string_view, std::string_view,
                                                   std::string_view) {
  return {};
}

void append_symbol_nodes(const std::string&, const std::string&, const std::vector<SymbolRecord>&,
                         std::vector<Node>&, std::vector<Edge>&) {}

}  // namespace quorvel::scanweave
