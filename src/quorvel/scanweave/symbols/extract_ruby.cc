// Ruby symbols: methods and classes/modules, each covering a 40-line window;
// names starting with "_" are left out and everything is exported.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path) {
  // `^\s*` may run over blank lines: a match starts at the first blank line
  // of the run above the definition.
  static const regex::Regex kMethod(R"(^\s*def\s+([A-Za-z_]\w*))", regex::MULTILINE);
  static const regex::Regex kType(R"(^\s*(?:class|module)\s+([A-Za-z_]\w*))", regex::MULTILINE);

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowRuby),
                     /*drop_underscore_names=*/true);
  for (const auto& m : kMethod.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", true);
  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", true);
  return rec.take();
}

}  // namespace quorvel::scanweave
