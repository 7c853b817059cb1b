// Dart symbols, searched in the text with block comments removed: column-0
// types, functions and methods with a return type, then getters; a name
// starting with "_" is library-private; 60-line window from the file line.
#include <algorithm>
#include <array>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/block_comments.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {
// Statement shapes the function pattern would otherwise take for calls.
constexpr std::array<std::string_view, 6> kNotFunctionNames = {
    "if", "for", "while", "switch", "return", "catch"};

bool dart_exported(std::string_view name) { return name.front() != '_'; }
}  // namespace

std::vector<SymbolRecord> extract_symbols_dart(std::string_view content,
                                               std::string_view file_path) {
  static const regex::Regex kType(
      R"(^(?:abstract\s+)?(?:class|mixin|extension|enum)\s+([A-Za-z_]\w*))", regex::MULTILINE);
  static const regex::Regex kFunction(
      R"(^\s*(?:static\s+)?(?:Future|Stream|void|int|double|bool|String|dynamic|[\w<>]+)\s+([a-zA-Z_]\w*)\s*\()",
      regex::MULTILINE);
  static const regex::Regex kGetter(
      R"(^\s*(?:static\s+)?(?:final\s+|const\s+|late\s+)?(?:[\w<>]+)\s+get\s+([a-zA-Z_]\w*))",
      regex::MULTILINE);

  const CommentFreeText stripped(content);
  const std::string_view text = stripped.text();
  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowJavaCsDartSwift));
  auto line_at = [&](std::size_t text_pos) { return rec.line_of(stripped.file_pos(text_pos)); };

  for (const auto& m : kType.finditer(text))
    rec.add(m.group(1), line_at(m.start()), "model", dart_exported(m.group(1)));
  for (const auto& m : kFunction.finditer(text)) {
    std::string_view name = m.group(1);
    if (std::find(kNotFunctionNames.begin(), kNotFunctionNames.end(), name) !=
        kNotFunctionNames.end())
      continue;
    rec.add(name, line_at(m.start()), "use_case", dart_exported(name));
  }
  for (const auto& m : kGetter.finditer(text))
    rec.add(m.group(1), line_at(m.start()), "use_case", dart_exported(m.group(1)));
  return rec.take();
}

}  // namespace quorvel::scanweave
