// Rust symbols: public functions (always exported), then structs, enums and
// traits (exported when plainly "pub"), all in column 0; 50-line window.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/line_matches.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path) {
  static const regex::Regex kFn(R"((*NO_START_OPT)^pub(?:\s*\([^)]*\))?\s+(?:async\s+)?fn\s+([A-Za-z_]\w*))",
                                regex::MULTILINE);
  // Up to the visibility's "(": see for_each_line_match.
  static const regex::Regex kFnOpen(R"((*NO_START_OPT)pub\s*\()");
  static const regex::Regex kType(R"(^(?P<pub>pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))",
                                  regex::MULTILINE);

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowRustGoC));
  for_each_line_match(kFn, kFnOpen, "pub", content, [&](const regex::Match& m) {
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", true);
  });
  for (const auto& m : kType.finditer(content))
    rec.add(m.group(2), rec.line_of(m.start()), "model", m.matched("pub"));
  return rec.take();
}

}  // namespace quorvel::scanweave
