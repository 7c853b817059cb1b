// Python symbols: top-level functions ("api_route" when a web-route
// decorator elsewhere in the file names a function of the same name) and
// top-level classes; block ends follow indentation.
#include <string>
#include <unordered_set>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path) {
  // A route decorator, at most one more decorator line, then the def line.
  static const regex::Regex kRoute(
      R"(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\([^)]*\)(?:\n[ \t]*@[^\n]*)?\n[ \t]*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
      regex::MULTILINE | regex::IGNORECASE);
  static const regex::Regex kFunction(R"(^(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
                                      regex::MULTILINE);
  static const regex::Regex kClass(R"(^class\s+([A-Za-z_]\w*))", regex::MULTILINE);

  std::unordered_set<std::string_view> route_names;
  for (const auto& m : kRoute.finditer(content)) route_names.insert(m.group(1));

  SymbolRecorder rec(file_path, content, EndRule::indent());
  for (const auto& m : kFunction.finditer(content)) {
    std::string_view name = m.group(1);
    if (text::starts_with(name, "_") || text::starts_with(name, "test_")) continue;
    std::string_view type = route_names.count(name) ? "api_route" : "use_case";
    rec.add(name, rec.line_of(m.start()), type, "high", true);
  }
  for (const auto& m : kClass.finditer(content)) {
    std::string_view name = m.group(1);
    rec.add(name, rec.line_of(m.start()), "model", "high", name.front() != '_');
  }
  return rec.take();
}

}  // namespace quorvel::scanweave
