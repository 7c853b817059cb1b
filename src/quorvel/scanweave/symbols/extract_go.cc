// Go symbols: struct and interface types, then functions and methods, all
// declared in column 0; exported by Go's capitalisation rule; 50-line window.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/line_matches.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {
bool go_exported(std::string_view name) { return name.front() >= 'A' && name.front() <= 'Z'; }
}  // namespace

std::vector<SymbolRecord> extract_symbols_go(std::string_view content, std::string_view file_path) {
  static const regex::Regex kType(R"(^type\s+([A-Za-z_]\w*)\s+(?:struct|interface))",
                                  regex::MULTILINE);
  // The receiver, when present, is matched but not captured.
  static const regex::Regex kFunc(R"((*NO_START_OPT)^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\()",
                                  regex::MULTILINE);
  // Up to the receiver's "(": see for_each_line_match.
  static const regex::Regex kFuncOpen(R"((*NO_START_OPT)func\s+\()");

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowRustGoC));
  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", go_exported(m.group(1)));
  for_each_line_match(kFunc, kFuncOpen, "func", content, [&](const regex::Match& m) {
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", go_exported(m.group(1)));
  });
  return rec.take();
}

}  // namespace quorvel::scanweave
