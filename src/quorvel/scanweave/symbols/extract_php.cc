// PHP symbols: named functions and methods, then classes, interfaces, traits
// and enums; each ends where its brace block closes.
#include <optional>
#include <string_view>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {

// The ASCII characters of \s: \t to \r, U+001C to U+001F (separators that
// Python counts as white space) and the space.

// The matches of kFunction (below) in `text`, exactly as its finditer gives
// them, with the engine run only near a "function" that a match can use.
// Every match holds the word "function", and none of what may stand before
// it in a match (one white-space character or a modifier word, then maybe
// "static" and white space) contains it; the word cannot overlap itself.
// So the first match at or after `pos` holds the first occurrence K at or
// after `pos` that a match can use, and begins within the letters and
// white space that run up to K. An occurrence is passed over when the
// character before it can end neither white space nor a modifier word
// (white space, the last letter of "public", "private" or "protected", or
// a byte of a multi-byte character, which may be Unicode white space), or
// when after it no white space leads to a letter or "_" (an anonymous
// "function ($x)", a "functions"): the ASCII white space that follows it
// must be taken whole, since a name cannot begin with white space, and a
// multi-byte character after it is left to the engine. From the first
// occurrence that remains, the engine searches from where that run of
// letters and ASCII white space begins (from `pos` when a multi-byte
// character ends the run), so its first match is the one a search from
// `pos` finds. Before, the engine tried a match at every white-space
// character of a file, most of the extractor's time on PHP libraries.
template <class F>
void for_each_function_match(const regex::Regex& re, std::string_view text, F&& f) {
  if (!text::is_valid_utf8(text)) throw regex::RegexError("regex subject is not valid UTF-8");
  constexpr std::string_view kWord = "function";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t k = text.find(kWord, pos);
    if (k == std::string_view::npos) return;
    const char before = k > 0 ? text[k - 1] : '\0';
    bool usable = k > 0 && (ascii_space(before) || non_ascii(before) || before == 'c' ||
                            before == 'e' || before == 'd');
    std::size_t after = k + kWord.size();
    if (usable) {
      usable = after < text.size() && (ascii_space(text[after]) || non_ascii(text[after]));
      while (after < text.size() && ascii_space(text[after])) ++after;
      usable = usable && after < text.size() &&
               (ascii_letter(text[after]) || text[after] == '_' || non_ascii(text[after]));
    }
    if (!usable) {
      pos = k + 1;
      continue;
    }
    std::size_t from = k;
    while (from > pos && (ascii_letter(text[from - 1]) || ascii_space(text[from - 1]))) --from;
    if (from > pos && non_ascii(text[from - 1])) from = pos;
    const std::optional<regex::Match> m = re.search_valid(text, from);
    if (!m) return;
    f(*m);
    pos = m->end();
  }
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path) {
  // The match starts at the single whitespace character before "function"
  // (or "static"): that character sets both the line and the "public" window.
  static const regex::Regex kFunction(
      R"((?:public|private|protected|\s)(?:static\s+)?function\s+([A-Za-z_]\w*))");
  static const regex::Regex kType(R"((?:class|interface|trait|enum)\s+([A-Za-z_]\w*))");

  SymbolRecorder rec(file_path, content, EndRule::brace_block());
  for_each_function_match(kFunction, content, [&](const regex::Match& m) {
    const bool exported = occurs_within_chars(content, m.start(), 20, "public");
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", "high", exported);
  });
  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", "high", true);
  return rec.take();
}

}  // namespace quorvel::scanweave
