// Matching a line-anchored pattern whose optional parenthesised part may
// run over many lines to its ")", without reading that part again from
// every line start it covers.
#pragma once

#include <string_view>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"

namespace quorvel::scanweave {

// Calls `f(match)` for every match of `re` in `text`, exactly as
// re.finditer(text) would, for a MULTILINE pattern of the form
//   ^KEYWORD (?: OPEN [^)]* \) REST )? OTHER
// where `keyword` is the literal the pattern starts with, and `open`
// matches, anchored at a line start, KEYWORD and what the pattern reads up
// to and including the "(" of the parenthesised part. The pattern must be
// such that, once that "(" is reached, the match can only go on through
// the parenthesised part (OTHER cannot begin with "(").
//
// Why the results are the same: a line start S where `open` matches and `re`
// does not failed after reading to the first ")" after S, call it P, and
// everything after P. Every other line start S' before P that `open`
// matches reads the same text from its "(" to P and the same text after P,
// so it fails the same way; and it cannot match without the parenthesised
// part. Those starts are passed over without matching, so the text up to P
// is read once, not once per line: a file of "func (\n" lines with one ")"
// at its end was quadratic (seconds for 300 KB; symbol_extractors_bench.cc).
// Both patterns should begin with (*NO_START_OPT): each is matched once per
// line, and the engine's search for a character the match requires (the
// "n" of "fn", the "(") would otherwise read on to the end of the text on
// every call. Throws regex::RegexError for text that is not UTF-8, as
// finditer does.
template <class F>
void for_each_line_match(const regex::Regex& re, const regex::Regex& open, std::string_view keyword,
                         std::string_view text, F&& f) {
  if (!text::is_valid_utf8(text)) throw regex::RegexError("regex subject is not valid UTF-8");
  std::size_t fail_until = 0;  // line starts before this that reach "(" cannot match
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t from = line;  // where the next line start is looked for
    if (text.compare(line, keyword.size(), keyword) == 0) {
      const bool opens = bool(open.match_valid(text, line));
      if (!(opens && line < fail_until)) {
        if (auto m = re.match_valid(text, line)) {
          f(*m);
          from = m->end();  // as finditer, the search goes on where the match ended
          if (from > line && text[from - 1] == '\n') {
            line = from;
            continue;
          }
        } else if (opens) {
          const std::size_t close = text.find(')', line);
          fail_until = close == std::string_view::npos ? text.size() : close;
        }
      }
    }
    const std::size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
}

}  // namespace quorvel::scanweave
