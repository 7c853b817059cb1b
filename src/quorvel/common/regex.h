// Regular expressions over PCRE2: UTF + UCP (Unicode \w, \d, \b), LF-only
// newlines, JIT, (?P<name>...) groups, backtracking leftmost-first
// matching. `\s`/`\S` are rewritten (inside classes too) to the whitespace
// set of text::is_space; under IGNORECASE i, I, ı and İ match each other.
// The pattern dialect beyond PCRE2's is listed in regex_internal.h.
// Offsets are byte offsets into the subject, which must be valid UTF-8
// (anything else raises RegexError rather than being read).
// Compile each pattern once per process, e.g. as a function-local static.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::regex {

// Compile errors and match errors (match limit, depth limit, JIT stack).
// A match error is never reported as "no match".
struct RegexError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum Flags : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
};
inline Flags operator|(Flags a, Flags b) { return Flags(unsigned(a) | unsigned(b)); }

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

class Regex;
namespace detail {
struct RegexImpl;
}

// One match. Views point into the subject, which must outlive the Match.
class Match {
 public:
  // True when group `g` took part in the match (an empty group that took
  // part is true; a group that did not take part is false).
  bool matched(int g = 0) const;
  bool matched(std::string_view name) const;
  // The group's text; empty when it did not take part.
  std::string_view group(int g = 0) const;
  std::string_view group(std::string_view name) const;
  // Byte offsets; npos when the group did not take part.
  std::size_t start(int g = 0) const;
  std::size_t end(int g = 0) const;
  int group_count() const;  // number of capturing groups (not counting 0)
  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  friend class MatchIterator;
  const detail::RegexImpl* re_ = nullptr;  // survives a move of the Regex
  std::string_view subject_;
  std::vector<std::size_t> ov_;  // 2 * (groups + 1) offsets
  int index(int g) const;        // checks `g`, throws RegexError
};

// Iterates non-overlapping matches left to right, each search starting
// where the last match ended; after an empty match the next one may start
// at the same place but may not be empty there. Use in range-for via
// Regex::finditer. The Match it exposes is reused between steps.
class MatchIterator {
 public:
  MatchIterator(const Regex* re, std::string_view subject, std::size_t pos);
  bool next();  // false when exhausted; throws RegexError on match errors
  const Match& match() const { return m_; }

  // range-for support
  struct Sentinel {};
  struct It {
    MatchIterator* self;
    bool operator!=(Sentinel) const { return self->has_; }
    void operator++() { self->has_ = self->next(); }
    const Match& operator*() const { return self->m_; }
  };
  It begin() { has_ = next(); return It{this}; }
  Sentinel end() { return {}; }

 private:
  const Regex* re_;
  std::string_view subject_;
  std::size_t pos_;
  bool has_ = false;
  bool done_ = false;
  bool last_empty_ = false;  // the next match may not be empty at pos_
  bool checked_ = false;     // subject validated as UTF-8
  Match m_;
};

class Regex {
 public:
  // Throws RegexError when the pattern does not compile.
  explicit Regex(std::string_view pattern, Flags flags = NONE);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  Regex(Regex&&) noexcept;

  // First match at or after byte `pos`.
  std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  // Match anchored at byte `pos` (it need not reach the end).
  std::optional<Match> match(std::string_view subject, std::size_t pos = 0) const;
  // As match(), for a subject the caller has already checked with
  // text::is_valid_utf8 and a `pos` at a character boundary: skips the
  // per-call check, which reads the whole rest of the subject and so would
  // make a loop of anchored matches over one text quadratic.
  std::optional<Match> match_valid(std::string_view subject, std::size_t pos) const;
  // As search(), for a subject the caller has already checked with
  // text::is_valid_utf8 and a `pos` at a character boundary, for the same
  // reason as match_valid.
  std::optional<Match> search_valid(std::string_view subject, std::size_t pos) const;
  // Match covering the whole subject.
  std::optional<Match> fullmatch(std::string_view subject) const;
  // Cheap yes/no search.
  bool contains(std::string_view subject) const;
  MatchIterator finditer(std::string_view subject, std::size_t pos = 0) const& {
    return MatchIterator(this, subject, pos);
  }
  // A temporary Regex would die before the loop runs: refused at compile time.
  MatchIterator finditer(std::string_view subject, std::size_t pos = 0) const&& = delete;
  // Every match, as finditer finds them: with no group the whole match,
  // with one group that group (empty when it did not take part); a pattern with several groups raises
  // RegexError here, use findall_groups, whose rows hold groups 1..n (or the
  // whole match when the pattern has no group).
  std::vector<std::string> findall(std::string_view subject) const;
  std::vector<std::vector<std::string>> findall_groups(std::string_view subject) const;
  // `subject` with the first `count` matches (0: all) replaced by `repl`,
  // a template in which \1 to \99, \g<1> and \g<name> stand for groups (a
  // group that did not take part: empty), \a \b \f \n \r \t \v \\ and the
  // octal \0, \0o, \0oo and \ooo for their characters; another escaped
  // letter raises RegexError, any other escape stays as written.
  std::string sub(std::string_view repl, std::string_view subject, std::size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& fn,
                  std::string_view subject, std::size_t count = 0) const;
  // The texts between matches (finditer's), at most `maxsplit` splits (0:
  // all), each split followed by the match's groups (empty when a group did
  // not take part).
  std::vector<std::string> split(std::string_view subject, std::size_t maxsplit = 0) const;

  int group_count() const;
  int group_index(std::string_view name) const;  // -1 when unknown
  const std::string& pattern() const { return pattern_; }

  // Sets the backtracking budget of this pattern (default: very large).
  // Exceeding it raises RegexError; tests lower it to provoke that error.
  void set_match_limit(std::uint32_t limit);

 private:
  friend class MatchIterator;
  friend class Match;
  // `options` may hold PCRE2_ANCHORED, PCRE2_ENDANCHORED (each served by a
  // pattern compiled with them, so JIT still applies), PCRE2_NOTEMPTY_ATSTART
  // and PCRE2_NO_UTF_CHECK. Fills `out` on a match; throws on match errors.
  bool match_at(std::string_view subject, std::size_t pos, unsigned options, Match& out) const;
  std::unique_ptr<detail::RegexImpl> impl_;
  std::string pattern_;
};

// `s` with a backslash before each character that a pattern would read as
// syntax: ()[]{}?*+-|^$\.&~# and the whitespace characters \t \n \r \v \f.
std::string escape(std::string_view s);

}  // namespace quorvel::regex
