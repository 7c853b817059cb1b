// Java, Kotlin and Scala symbols, searched in the text with block comments
// removed: types, methods with an access modifier, then indented method-like
// declarations without one; 60-line window from the file line.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/block_comments.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {
// "public" anywhere in the first `chars` code points from `pos`.
bool public_within(std::string_view text, std::size_t pos, std::size_t chars) {
  return occurs_within_chars(text, pos, chars, "public");
}
bool starts_lower_ascii(std::string_view name) { return name.front() >= 'a' && name.front() <= 'z'; }
}  // namespace

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  // A run of modifiers and whitespace before the keyword: the match begins
  // at the end of the previous non-blank text, and so does its line.
  // The leading (?<!\s) changes no result: a start right after whitespace
  // can only match if the start before it (tried first) would have, and a
  // previous match never ends in whitespace. It keeps a long whitespace run
  // from being rescanned from each of its characters (quadratic: minutes on
  // a 300 KB blank file; see symbol_extractors_bench.cc).
  static const regex::Regex kType(
      R"((?<!\s)(?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
  static const regex::Regex kMethod(
      R"((?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()");
  static const regex::Regex kBareMethod(
      R"(^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()",
      regex::MULTILINE);

  const CommentFreeText stripped(content);
  const std::string_view text = stripped.text();
  SymbolRecorder rec(file_path, content, EndRule::lines_after(WINDOW_JAVA_CS_DART_SWIFT));
  auto line_at = [&](std::size_t text_pos) { return rec.line_of(stripped.file_pos(text_pos)); };

  for (const auto& m : kType.finditer(text))
    rec.add(m.group(1), line_at(m.start()), "model", public_within(text, m.start(), 20));
  for (const auto& m : kMethod.finditer(text)) {
    if (!starts_lower_ascii(m.group(1))) continue;
    rec.add(m.group(1), line_at(m.start()), "use_case", public_within(text, m.start(), 30));
  }
  for (const auto& m : kBareMethod.finditer(text))
    rec.add(m.group(2), line_at(m.start()), "use_case", true);
  return rec.take();
}

}  // namespace quorvel::scanweave
