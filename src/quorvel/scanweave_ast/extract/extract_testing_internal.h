// Compact renderings of extractor results for table tests.
#pragma once

#include <string>
#include <vector>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast::testing {

// "name type confidence exported|- start-end" per record, joined by "; ".
inline std::string show(const std::vector<SymbolRecord>& syms) {
  std::string out;
  for (const auto& s : syms) {
    if (!out.empty()) out += "; ";
    out += s.name + " " + s.symbol_type + " " + s.confidence + " " + (s.exported ? "exported" : "-") +
           " " + std::to_string(s.line_start) + "-" + std::to_string(s.line_end);
  }
  return out;
}

// "rel:to" per edge, joined by "; ".
inline std::string show(const std::vector<Edge>& edges) {
  std::string out;
  for (const auto& e : edges) {
    if (!out.empty()) out += "; ";
    out += e.rel + ":" + e.to;
  }
  return out;
}

// The full grammar set, as a process without switches gets it.
inline const Grammars& all_grammars() {
  static const Grammars g = load_grammars("");
  return g;
}

}  // namespace quorvel::scanweave_ast::testing
