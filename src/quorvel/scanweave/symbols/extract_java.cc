// Java, Kotlin and Scala symbols, searched in the text with block comments
// removed: types, methods with an access modifier, then indented method-like
// declarations without one; 60-line window from the file line.
#include <string>
#include <string_view>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/block_comments.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {

// A type declaration: a run of modifiers and whitespace, the keyword, the
// name. The match begins at the end of the previous non-blank text, and so
// does its line.
constexpr std::string_view kTypeRun =
    R"((?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))";

// The same pattern, not started right after a run element. From such a
// start the run is a tail of the run from the element's own start, which a
// left-to-right search has already tried, so the results do not change; but
// a long run (a blank region, "public public ...") is no longer rescanned
// from each of its characters, which is quadratic (minutes on 300 KB; see
// symbol_extractors_bench.cc). The one start this would wrongly skip is the
// end of the previous match when its name ends in a modifier word
// ("class Xpublic class Y"): the caller tries that start directly.
const regex::Regex& type_after_run() {
  static const regex::Regex re("(?<!\\s|public|private|protected)" + std::string(kTypeRun));
  return re;
}
const regex::Regex& type_at() {
  static const regex::Regex re(kTypeRun);
  return re;
}

bool ends_with_modifier(std::string_view name) {
  for (std::string_view w : {"public", "private", "protected"})
    if (text::ends_with(name, w)) return true;
  return false;
}

// Calls `f` with every type match in `text`, exactly as a plain left-to-right
// search with kTypeRun would find them.
template <class F>
void for_each_type_match(std::string_view text, F&& f) {
  std::size_t pos = 0;
  for (bool restart = true; restart;) {
    restart = false;
    for (const auto& m : type_after_run().finditer(text, pos)) {
      f(m);
      if (!ends_with_modifier(m.group(1))) continue;
      std::size_t end = m.end();
      while (auto direct = type_at().match(text, end)) {
        f(*direct);
        end = direct->end();
        restart = true;
        if (!ends_with_modifier(direct->group(1))) break;
      }
      if (restart) {
        pos = end;
        break;
      }
    }
  }
}

// "public" anywhere in the first `chars` code points from `pos`.
bool public_within(std::string_view text, std::size_t pos, std::size_t chars) {
  return occurs_within_chars(text, pos, chars, "public");
}
bool starts_lower_ascii(std::string_view name) { return name.front() >= 'a' && name.front() <= 'z'; }

}  // namespace

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  static const regex::Regex kMethod(
      R"((?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()");
  static const regex::Regex kBareMethod(
      R"(^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()",
      regex::MULTILINE);

  const CommentFreeText stripped(content);
  const std::string_view text = stripped.text();
  SymbolRecorder rec(file_path, content, EndRule::lines_after(WINDOW_JAVA_CS_DART_SWIFT));
  auto line_at = [&](std::size_t text_pos) { return rec.line_of(stripped.file_pos(text_pos)); };

  for_each_type_match(text, [&](const regex::Match& m) {
    rec.add(m.group(1), line_at(m.start()), "model", public_within(text, m.start(), 20));
  });
  for (const auto& m : kMethod.finditer(text)) {
    if (!starts_lower_ascii(m.group(1))) continue;
    rec.add(m.group(1), line_at(m.start()), "use_case", public_within(text, m.start(), 30));
  }
  for (const auto& m : kBareMethod.finditer(text))
    rec.add(m.group(2), line_at(m.start()), "use_case", true);
  return rec.take();
}

}  // namespace quorvel::scanweave
