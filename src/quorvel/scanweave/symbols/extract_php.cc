// PHP symbols: named functions and methods, then classes, interfaces, traits
// and enums; each ends where its brace block closes.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path) {
  // The match starts at the single whitespace character before "function"
  // (or "static"): that character sets both the line and the "public" window.
  static const regex::Regex kFunction(
      R"((?:public|private|protected|\s)(?:static\s+)?function\s+([A-Za-z_]\w*))");
  static const regex::Regex kType(R"((?:class|interface|trait|enum)\s+([A-Za-z_]\w*))");

  SymbolRecorder rec(file_path, content, EndRule::brace_block());
  for (const auto& m : kFunction.finditer(content)) {
    const bool exported = occurs_within_chars(content, m.start(), 20, "public");
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", "high", exported);
  }
  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", "high", true);
  return rec.take();
}

}  // namespace quorvel::scanweave
