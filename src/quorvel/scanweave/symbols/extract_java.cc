// Java, Kotlin and Scala symbols, searched in the text with block comments
// removed: types, methods with an access modifier, then indented method-like
// declarations without one; 60-line window from the file line.
#include <algorithm>
#include <optional>
#include <utility>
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

// The ASCII characters of \s: \t to \r, U+001C to U+001F (separators that
// Python counts as white space) and the space.

// The first match of type_after_run() at or after `pos`, as its search from
// `pos` gives it, without running the engine over text that holds no type
// keyword. Every match holds one of kKeywords (the "data"/"sealed"/
// "abstract" forms end in "class"), right after the run or after "@" or
// after such a word and white space, and followed by white space. A
// keyword occurrence is passed over when it is not followed by white space
// or when the character before it (before its "@") can end neither a run
// nor such a word plus white space: white space, the last letter of a
// modifier, or a byte of a multi-byte character (Unicode white space). No
// match can use such an occurrence. For the first occurrence K that
// remains, no match starts before the letters, "@"s and ASCII white space
// that run up to K, since a run and those words are made of them: the
// engine searches from there (from `pos` when a multi-byte character ends
// that stretch), so its first match is the one a search from `pos` finds.
// A run that reached past K would have to hold K's keyword, which no run
// element does. Without this the engine tried a run at every blank after
// a word of the file, a third of the extractor's time on a class library.
class TypeMatches {
 public:
  explicit TypeMatches(std::string_view text) : text_(text) {}
  std::optional<regex::Match> next(std::size_t pos) {
    while (true) {
      const auto [k, len] = next_keyword(pos);
      if (k == std::string_view::npos) return std::nullopt;
      if (!plausible(k, len)) {
        pos = k + 1;
        continue;
      }
      std::size_t from = k;
      while (from > pos && (ascii_letter(text_[from - 1]) || text_[from - 1] == '@' ||
                            ascii_space(text_[from - 1])))
        --from;
      if (from > pos && non_ascii(text_[from - 1])) from = pos;
      return type_after_run().search_valid(text_, from);
    }
  }

 private:
  static constexpr std::size_t kCount = 5;
  static constexpr std::string_view kKeywords[kCount] = {"class", "interface", "enum", "record",
                                                         "object"};
  static constexpr std::size_t kUnset = std::string_view::npos - 1;

  std::pair<std::size_t, std::size_t> next_keyword(std::size_t pos) {
    std::size_t best = std::string_view::npos, len = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (next_[i] == std::string_view::npos) continue;  // none left
      if (next_[i] == kUnset || next_[i] < pos) next_[i] = text_.find(kKeywords[i], pos);
      if (next_[i] < best) {
        best = next_[i];
        len = kKeywords[i].size();
      }
    }
    return {best, len};
  }
  bool plausible(std::size_t k, std::size_t len) const {
    const std::size_t after = k + len;
    if (after >= text_.size() || !(ascii_space(text_[after]) || non_ascii(text_[after])))
      return false;
    std::size_t before = k;
    if (before > 0 && text_[before - 1] == '@') --before;
    if (before == 0) return false;
    const char c = text_[before - 1];
    return ascii_space(c) || non_ascii(c) || c == 'c' || c == 'e' || c == 'd';
  }

  std::string_view text_;
  std::size_t next_[kCount] = {kUnset, kUnset, kUnset, kUnset, kUnset};
};

// Calls `f` with every type match in `text`, exactly as a plain left-to-right
// search with kTypeRun would find them. The text is checked as UTF-8 once:
// a check per search reads the rest of the text each time, which on a file
// of one short type line after another was most of the time, and quadratic.
template <class F>
void for_each_type_match(std::string_view text, F&& f) {
  if (!text::is_valid_utf8(text)) throw regex::RegexError("regex subject is not valid UTF-8");
  std::size_t pos = 0;
  TypeMatches matches(text);
  for (bool restart = true; restart;) {
    restart = false;
    while (auto found = matches.next(pos)) {
      const regex::Match& m = *found;
      pos = m.end();
      f(m);
      if (!ends_with_modifier(m.group(1))) continue;
      std::size_t end = m.end();
      while (auto direct = type_at().match_valid(text, end)) {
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

// Calls `f` with every match of `re` in `text`, exactly as re.finditer(text)
// would, for the two method patterns below. Each holds a generic part
// "<" [^...]*? ">" whose lazy scan runs to the next of the characters
// `stops`, through any number of lines; what may follow the ">" is the rest
// of the pattern, which does not depend on where the match began. So when
// a match fails at a start from which `head` reaches the "<", no ">"
// between that "<" and the next stop can be followed by the rest, and any
// later start whose next stop is the same one reaches its "<" no earlier
// (only word characters and white space lie between a start and its "<"):
// its generic part fails too, and `without` (the pattern with the generic
// part removed, same groups) gives the same result there without the scan.
// Read plainly, a file of "public a<" lines with one ">(" at the end was
// read from every line to its end (8 s for 300 KB; symbol_extractors_bench).
// `next_start(pos)` gives the first position at or after `pos` where `re`
// can begin, or npos. The three patterns start with (*NO_START_OPT): each
// is matched once per start, and the engine's search for a character the
// match requires would otherwise read to the end of the text every time.
template <class NextStart, class F>
void for_each_generic_match(const regex::Regex& re, const regex::Regex& without,
                            const regex::Regex& head, const char* stops, NextStart&& next_start,
                            std::string_view text, F&& f) {
  if (!text::is_valid_utf8(text)) throw regex::RegexError("regex subject is not valid UTF-8");
  constexpr std::size_t none = std::string_view::npos;
  std::size_t bad_start = none, bad_stop = none;
  std::size_t stop = none;  // first stop at or after the last start looked at
  std::size_t stop_from = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t start = next_start(pos);
    if (start == none) break;
    if (stop == none || stop < start || start < stop_from) {
      stop = text.find_first_of(stops, start);
      if (stop == none) stop = text.size();
      stop_from = start;
    }
    const bool known = bad_start != none && start > bad_start && stop == bad_stop;
    if (auto m = (known ? without : re).match_valid(text, start)) {
      f(*m);
      pos = m->end() > start ? m->end() : start + 1;
      continue;
    }
    if (!known && head.match_valid(text, start)) {
      bad_start = start;
      bad_stop = stop;
    }
    pos = start + 1;
  }
}

// First occurrence at or after `pos` of any of the access modifiers, kept
// per word so that the text is searched once in all.
class ModifierStarts {
 public:
  explicit ModifierStarts(std::string_view text) : text_(text) {}
  std::size_t operator()(std::size_t pos) {
    std::size_t best = std::string_view::npos;
    for (std::size_t i = 0; i < 3; ++i) {
      if (next_[i] == std::string_view::npos) continue;  // none left
      if (next_[i] == kUnset || next_[i] < pos) next_[i] = text_.find(kWords[i], pos);
      best = std::min(best, next_[i]);
    }
    return best;
  }

 private:
  static constexpr std::size_t kUnset = std::string_view::npos - 1;
  static constexpr std::string_view kWords[3] = {"public", "private", "protected"};
  std::string_view text_;
  std::size_t next_[3] = {kUnset, kUnset, kUnset};
};

// First line start at or after `pos`.
std::size_t line_start_from(std::string_view text, std::size_t pos) {
  if (pos == 0 || (pos <= text.size() && text[pos - 1] == '\n')) return pos;
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? nl : nl + 1;
}

// First line start at or after `pos` where the indented-method pattern can
// begin, or npos. That pattern opens with "^\s+" and then needs an ASCII
// letter, and its white space can end only where the run of white space
// ends (what follows must be a letter, never white space). So a line start
// is passed over when its white-space run is empty or ends at an ASCII
// character that is not a letter (a "*" of a comment body, a "}", a "@", a
// digit, the end of the text): the pattern cannot match there, nor can its
// generic head, so the results do not change. Most lines of real code are
// such lines, and each of them cost a full engine call before (a third of
// the extractor's time on a class library). Non-ASCII bytes are left to the
// engine, as they may be Unicode white space. Every line start inside a
// failing run of blank lines ends at the same place, so the run is read
// once.
std::size_t indented_start_from(std::string_view text, std::size_t pos) {
  constexpr std::size_t none = std::string_view::npos;
  for (std::size_t line = line_start_from(text, pos); line != none && line < text.size();) {
    std::size_t end = line;
    while (end < text.size() && ascii_space(text[end])) ++end;
    if (end == line) {
      if (static_cast<unsigned char>(text[line]) >= 0x80) return line;
      line = line_start_from(text, line + 1);
      continue;
    }
    if (end < text.size() &&
        (ascii_letter(text[end]) || static_cast<unsigned char>(text[end]) >= 0x80))
      return line;
    line = line_start_from(text, end);
  }
  return none;
}

// "public" anywhere in the first `chars` code points from `pos`.
bool public_in_first_chars(std::string_view text, std::size_t pos, std::size_t chars) {
  return occurs_within_chars(text, pos, chars, "public");
}
bool starts_lower_ascii(std::string_view name) { return name.front() >= 'a' && name.front() <= 'z'; }

}  // namespace

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  // Methods with an access modifier; the second alternative of the type is
  // the generic part (see for_each_generic_match).
  static const regex::Regex kMethod(
      R"((*NO_START_OPT)(?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()");
  static const regex::Regex kMethodWithoutGeneric(
      R"((*NO_START_OPT)(?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*)\s+([A-Za-z_]\w*)\s*\()");
  static const regex::Regex kMethodGenericHead(
      R"((*NO_START_OPT)(?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)\w+\s*<)");
  // Indented method-like declarations without a modifier.
  static const regex::Regex kBareMethod(
      R"((*NO_START_OPT)^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()",
      regex::MULTILINE);
  static const regex::Regex kBareMethodWithoutGeneric(
      R"((*NO_START_OPT)^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:\[\])?)\s+([a-z]\w*)\s*\()",
      regex::MULTILINE);
  static const regex::Regex kBareMethodGenericHead(
      R"((*NO_START_OPT)^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)[A-Za-z]\w*<)",
      regex::MULTILINE);

  const CommentFreeText stripped(content);
  const std::string_view text = stripped.text();
  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowJavaCsDartSwift));
  auto line_at = [&](std::size_t text_pos) { return rec.line_of(stripped.file_pos(text_pos)); };

  for_each_type_match(text, [&](const regex::Match& m) {
    rec.add(m.group(1), line_at(m.start()), "model", public_in_first_chars(text, m.start(), 20));
  });
  for_each_generic_match(kMethod, kMethodWithoutGeneric, kMethodGenericHead, ";{(",
                         ModifierStarts(text), text, [&](const regex::Match& m) {
                           if (!starts_lower_ascii(m.group(1))) return;
                           rec.add(m.group(1), line_at(m.start()), "use_case",
                                   public_in_first_chars(text, m.start(), 30));
                         });
  for_each_generic_match(
      kBareMethod, kBareMethodWithoutGeneric, kBareMethodGenericHead, ";{",
      [&](std::size_t pos) { return indented_start_from(text, pos); }, text,
      [&](const regex::Match& m) { rec.add(m.group(2), line_at(m.start()), "use_case", true); });
  return rec.take();
}

}  // namespace quorvel::scanweave
