// The regex import pass for files without a syntax-tree import extractor
// (other languages, or a grammar that is not available): five rules, all
// edges of one rule before those of the next.
//
// Each rule is a scanner that finds exactly the matches of its pattern (the
// pattern stands above it) the way a backtracking engine takes them: leftmost
// first, left to right without overlap, "\s" the white space of
// text::is_space, "." anything but a line feed. The patterns run as regular
// expressions retried every split of a long blank run, and one crafted file
// of blanks after "import" took seconds and then ended the whole scan on the
// match limit. Every scanner here reads each part of the text a bounded
// number of times, so the pass is linear whatever the file holds
// (regex_imports_bench.cc times the hostile shapes).
#include <optional>
#include <string_view>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/regex_imports_internal.h"

namespace quorvel::scanweave_ast {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A captured target [begin, end) and where the match ends.
struct Found {
  std::size_t begin, end, match_end;
};

class Text {
 public:
  explicit Text(std::string_view s) : s_(s) {}

  std::size_t size() const { return s_.size(); }
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool word_at(std::size_t i, std::string_view word) const {
    return i <= s_.size() && s_.substr(i).starts_with(word);
  }
  std::size_t find(std::string_view word, std::size_t from) const { return s_.find(word, from); }
  std::string_view view() const { return s_; }
  std::string_view slice(const Found& f) const { return s_.substr(f.begin, f.end - f.begin); }

  // Bytes of the white-space character at `i`; 0 for any other character
  // and at the end.
  std::size_t space_len(std::size_t i) const {
    if (i >= s_.size()) return 0;
    const auto b = static_cast<unsigned char>(s_[i]);
    if (b < 0x80) return text::is_space(b) ? 1 : 0;
    std::size_t j = i;
    return text::is_space(text::next_cp(s_, j)) ? j - i : 0;
  }
  // The end of the white-space run that starts at `i` (`i` when none does).
  std::size_t space_end(std::size_t i) const {
    while (const std::size_t len = space_len(i)) i += len;
    return i;
  }
  // After the character at `i`.
  std::size_t next(std::size_t i) const {
    if (static_cast<unsigned char>(s_[i]) < 0x80) return i + 1;
    text::next_cp(s_, i);
    return i;
  }
  // The end of the run of [a-zA-Z0-9_.] that starts at `i`.
  std::size_t name_end(std::size_t i) const {
    while (i < s_.size()) {
      const char c = s_[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
        break;
      ++i;
    }
    return i;
  }
  // The first line start at or after `i` ("^" of a multi-line pattern), or npos.
  std::size_t line_start_from(std::size_t i) const {
    if (i == 0 || (i <= s_.size() && s_[i - 1] == '\n')) return i;
    const std::size_t nl = s_.find('\n', i);
    return nl == npos ? npos : nl + 1;
  }

 private:
  std::string_view s_;
};

// The first of `chars` at or after a position. It remembers from where on
// the text holds none of them, so attempts that fail for want of a closing
// quote read that stretch once in all, not once each.
class QuoteFinder {
 public:
  QuoteFinder(std::string_view s, const char* chars) : s_(s), chars_(chars), none_from_(s.size()) {}
  std::size_t find(std::size_t from) {
    if (from >= none_from_) return npos;
    const std::size_t q = s_.substr(0, none_from_).find_first_of(chars_, from);
    if (q == npos) none_from_ = from;
    return q;
  }

 private:
  std::string_view s_;
  const char* chars_;
  std::size_t none_from_;
};

// A quoted target: the quote at `open` (checked by the caller), at least one
// character that is no quote, then a closing quote.
std::optional<Found> quoted(QuoteFinder& quotes, std::size_t open) {
  const std::size_t close = quotes.find(open + 1);
  if (close == npos || close == open + 1) return std::nullopt;
  return Found{open + 1, close, close + 1};
}

// Rule 1: import\s+\(?\s*"([^"]+)"
// Nothing after "import" can be read two ways: blanks, an optional
// parenthesis, blanks, the quoted path.
void rule_quoted_import(const Text& t, std::vector<Found>& out) {
  QuoteFinder quotes(t.view(), "\"");
  for (std::size_t pos = 0, p; (p = t.find("import", pos)) != npos;) {
    pos = p + 1;
    const std::size_t gap = p + 6;
    std::size_t q = t.space_end(gap);
    if (q == gap) continue;
    if (t.at(q) == '(') q = t.space_end(q + 1);
    if (t.at(q) != '"') continue;
    if (const auto f = quoted(quotes, q)) {
      out.push_back(*f);
      pos = f->match_end;
    }
  }
}

// from\s+['"]([^'"]+)['"] at `c`.
std::optional<Found> from_clause(const Text& t, QuoteFinder& quotes, std::size_t c) {
  if (!t.word_at(c, "from")) return std::nullopt;
  const std::size_t q = t.space_end(c + 4);
  if (q == c + 4 || (t.at(q) != '\'' && t.at(q) != '"')) return std::nullopt;
  return quoted(quotes, q);
}

// Rule 2: import\s+.*?\s+from\s+['"]([^'"]+)['"]
// After "import" the engine takes the blanks whole and lets the lazy gap
// grow one character at a time, never past a line feed; at each step the
// blanks that follow must end where a from clause begins. So the blank runs
// met from the end of the blanks on, up to and including the run that holds
// the next line feed, are the candidates, in order. Only when none serves
// does giving back blanks after "import" count, and that can only find a
// from clause right at their end ("import  from 'x'": two blanks at least,
// one for each "\s+").
//
// A failed search fails for every later "import" whose blanks end before
// the search stopped, since that one would read the same runs: the line
// holding many imports is read once, not once per import.
std::optional<Found> first_from_clause(const Text& t, QuoteFinder& quotes, std::size_t b,
                                       std::size_t& searched_to) {
  while (b < t.size()) {
    if (!t.space_len(b)) {
      b = t.next(b);
      continue;
    }
    bool line_feed = false;
    std::size_t c = b;
    while (const std::size_t len = t.space_len(c)) {
      line_feed = line_feed || t.at(c) == '\n';
      c += len;
    }
    if (const auto f = from_clause(t, quotes, c)) return f;
    if (line_feed) {
      searched_to = c;
      return std::nullopt;
    }
    b = c;
  }
  searched_to = npos;  // no line feed ahead: no later start finds more
  return std::nullopt;
}

void rule_import_from(const Text& t, std::vector<Found>& out) {
  QuoteFinder quotes(t.view(), "'\"");
  std::size_t failed_before = 0;
  for (std::size_t pos = 0, p; (p = t.find("import", pos)) != npos;) {
    pos = p + 1;
    const std::size_t gap = p + 6;
    const std::size_t a = t.space_end(gap);
    if (a == gap) continue;
    std::optional<Found> f;
    if (a >= failed_before) f = first_from_clause(t, quotes, a, failed_before);
    if (!f && a > gap + t.space_len(gap)) f = from_clause(t, quotes, a);
    if (f) {
      out.push_back(*f);
      pos = f->match_end;
    }
  }
}

// Rule 3: require\(['"]([^'"]+)['"]\)
void rule_require(const Text& t, std::vector<Found>& out) {
  QuoteFinder quotes(t.view(), "'\"");
  for (std::size_t pos = 0, p; (p = t.find("require(", pos)) != npos;) {
    pos = p + 1;
    const std::size_t q = p + 8;
    if (t.at(q) != '\'' && t.at(q) != '"') continue;
    auto f = quoted(quotes, q);
    if (!f || t.at(f->match_end) != ')') continue;
    ++f->match_end;
    out.push_back(*f);
    pos = f->match_end;
  }
}

// Rules 4 and 5 start at line starts, and their leading "\s*" may cross
// line feeds: every line start inside one blank run reaches the same first
// word. When that word does not make a match, the next start tried is the
// first line start after it, so a run of empty lines is read once.
template <class AtWord>
void from_line_starts(const Text& t, std::vector<Found>& out, AtWord at_word) {
  for (std::size_t l = 0; l != npos && l < t.size();) {
    const std::size_t w = t.space_end(l);
    if (const auto f = at_word(w)) {
      out.push_back(*f);
      l = t.line_start_from(f->match_end);
    } else {
      l = t.line_start_from(w + 1);
    }
  }
}

// Rule 4: ^\s*import\s+([a-zA-Z0-9_\.]+)   (multi-line)
void rule_import_name(const Text& t, std::vector<Found>& out) {
  from_line_starts(t, out, [&t](std::size_t w) -> std::optional<Found> {
    if (!t.word_at(w, "import")) return std::nullopt;
    const std::size_t name = t.space_end(w + 6);
    if (name == w + 6) return std::nullopt;
    const std::size_t end = t.name_end(name);
    if (end == name) return std::nullopt;
    return Found{name, end, end};
  });
}

// Rule 5: ^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+   (multi-line)
// The match ends after all the blanks that follow "import".
void rule_from_import(const Text& t, std::vector<Found>& out) {
  from_line_starts(t, out, [&t](std::size_t w) -> std::optional<Found> {
    if (!t.word_at(w, "from")) return std::nullopt;
    const std::size_t name = t.space_end(w + 4);
    if (name == w + 4) return std::nullopt;
    const std::size_t name_end = t.name_end(name);
    if (name_end == name) return std::nullopt;
    const std::size_t kw = t.space_end(name_end);
    if (kw == name_end || !t.word_at(kw, "import")) return std::nullopt;
    const std::size_t end = t.space_end(kw + 6);
    if (end == kw + 6) return std::nullopt;
    return Found{name, name_end, end};
  });
}

struct Rule {
  void (*scan)(const Text&, std::vector<Found>&);
  const char* rel;
};

// In pass order.
constexpr Rule kRules[kImportRuleCount] = {
    {rule_quoted_import, "imports"},  // Go path, quoted side-effect import
    {rule_import_from, "imports"},    // import ... from 'm' on one line
    {rule_require, "requires"},       // require('m')
    {rule_import_name, "imports"},    // import a.b at a line start
    {rule_from_import, "imports"},    // from a.b import c
};

}  // namespace

void append_import_rule(std::size_t rule, std::string_view file_id, std::string_view text,
                        std::vector<Edge>& out) {
  const Text t(text);
  std::vector<Found> found;
  kRules[rule].scan(t, found);
  for (const Found& f : found) out.push_back(Edge{std::string(file_id), std::string(t.slice(f)), kRules[rule].rel});
}

std::vector<Edge> parse_relations_regex(std::string_view file_id, std::string_view text) {
  // The patterns refused text that is not UTF-8, and so does the pass.
  if (!text::is_valid_utf8(text)) throw regex::RegexError("the import pass needs UTF-8 text");
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < kImportRuleCount; ++i) append_import_rule(i, file_id, text, edges);
  return edges;
}

}  // namespace quorvel::scanweave_ast
