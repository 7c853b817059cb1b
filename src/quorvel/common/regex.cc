// Regular expressions with Python `re` semantics on top of PCRE2 (8-bit,
// UTF + UCP, LF newlines, JIT). Patterns are rewritten where the two
// dialects differ (see regex_translate.cc); iteration, sub and split follow
// Python's rules for empty matches.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "quorvel/common/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <mutex>

#include "quorvel/common/regex_internal.h"
#include "quorvel/common/text.h"

namespace quorvel::regex {
namespace detail {

// One compiled pattern in up to three forms. The anchored and full forms are compiled on first use
// under their once_flags, so threads calling match_at together compile each form at most once. The
// destructor frees every form and the optional private match context.
struct RegexImpl {
  pcre2_code* code = nullptr;      // as written
  pcre2_code* anchored = nullptr;  // compiled with PCRE2_ANCHORED on first need
  pcre2_code* full = nullptr;      // with PCRE2_ANCHORED | PCRE2_ENDANCHORED
  std::once_flag anchored_once, full_once;  // patterns are shared by scanning threads
  pcre2_match_context* own_ctx = nullptr;  // only after set_match_limit
  std::string translated;          // the pattern PCRE2 sees
  std::uint32_t options = 0;
  int groups = 0;
  // check_utf8 turns this count into bytes, at up to 4 bytes per code point.
  std::size_t max_lookbehind = 0;  // code points

  ~RegexImpl() {
    pcre2_code_free(code);
    pcre2_code_free(anchored);
    pcre2_code_free(full);
    pcre2_match_context_free(own_ctx);
  }
};

}  // namespace detail

using detail::RegexImpl;

namespace {

// Python has no limit at all; these are a backstop that turns a runaway
// match into an error after a very long time, never a silent "no match".
constexpr std::uint32_t kMatchLimit = 1000000000;
constexpr std::uint32_t kDepthLimit = 100000000;

// Everything a match writes is per thread, so one compiled pattern can be
// used by many threads at once: the JIT stack (handed out by a callback) and
// the match data. The contexts themselves are only read while matching.
struct ThreadMatchState {
  pcre2_jit_stack* stack = nullptr;
  pcre2_match_data* md = nullptr;
  // Capacity of md in offset pairs, so it is only reallocated when a pattern needs more.
  std::uint32_t md_pairs = 0;
  ~ThreadMatchState() {
    pcre2_jit_stack_free(stack);
    pcre2_match_data_free(md);
  }
};

// A function-local thread_local: each thread builds its own state on first use, and its destructor
// frees the JIT stack and match data when that thread exits.
ThreadMatchState& thread_state() {
  thread_local ThreadMatchState state;
  return state;
}

// Installed as the JIT stack callback of the shared context, and the context argument is ignored.
// The stack starts at 32 KiB and may grow to 64 MiB.
pcre2_jit_stack* thread_jit_stack(void*) {
  ThreadMatchState& st = thread_state();
  // Created on a thread's first JIT match; a null stack makes PCRE2 fall
  // back to its small default stack, which only lowers the depth limit.
  if (!st.stack) st.stack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
  return st.stack;
}

// This thread's match data, with room for at least `pairs` offset pairs;
// read out before the thread's next match.
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
  ThreadMatchState& st = thread_state();
  // Only ever grows. Example: a pattern with 3 groups asks for 4 pairs and gets 32; a later
  // pattern with 40 groups asks for 41 and causes a reallocation to 41. The old data is freed only
  // after the new allocation succeeds.
  if (st.md_pairs < pairs) {
    const std::uint32_t want = std::max<std::uint32_t>(pairs, 32);
    pcre2_match_data* md = pcre2_match_data_create(want, nullptr);
    if (!md) throw RegexError("cannot allocate regex match data");
    pcre2_match_data_free(st.md);
    st.md = md;
    st.md_pairs = want;
  }
  return st.md;
}

pcre2_match_context* shared_context() {
  // A function-local static, initialised once across threads. If the creation throws,
  // initialisation is retried on the next call.
  static pcre2_match_context* ctx = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    if (!c) throw RegexError("cannot allocate the regex match context");
    pcre2_jit_stack_assign(c, thread_jit_stack, nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_depth_limit(c, kDepthLimit);
    return c;
  }();
  return ctx;
}

pcre2_compile_context* compile_context() {
  static pcre2_compile_context* ctx = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    if (!c) throw RegexError("cannot allocate the regex compile context");
    pcre2_set_newline(c, PCRE2_NEWLINE_LF);
    return c;
  }();
  return ctx;
}

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  // A code with no known message is reported by its number.
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buf);
}

// `original` appears only in the error message, so users see the pattern they wrote alongside the
// translated one PCRE2 rejected.
pcre2_code* compile(const std::string& translated, std::uint32_t options, std::string_view original) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                   &err, &offset, compile_context());
  if (!code) {
    throw RegexError("invalid pattern " + std::string(original) + ": " + error_text(err) + " (at offset " +
                     std::to_string(offset) + " of " + translated + ")");
  }
  // Without JIT some patterns backtrack quadratically on large files; when
  // JIT is unavailable pcre2_match falls back to the interpreter by itself.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

// Checks the part of `subject` that matching from `pos` can read (the text
// after pos and the look-behind before it), so PCRE2 can skip its own
// per-call check.
void check_utf8(const RegexImpl& re, std::string_view subject, std::size_t pos) {
  // Example: with max_lookbehind 2 and pos 20, back is 12 and the check starts at byte 8. It then
  // moves forward past continuation bytes so it begins on a character boundary.
  std::size_t from = pos;
  const std::size_t back = 4 * (re.max_lookbehind + 1);
  from = from > back ? from - back : 0;
  while (from < pos && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
  if (!text::is_valid_utf8(subject.substr(from)))
    throw RegexError("regex subject is not valid UTF-8");
  // A start offset on a continuation byte would begin matching in the middle of a character, so it
  // is refused.
  if (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80)
    throw RegexError("regex start offset is inside a character");
}

// One piece of a compiled replacement template: literal text, or a group.
struct Piece {
  std::string literal;
  // -1 marks a literal piece; otherwise this is the group whose text is inserted.
  int group = -1;
};

// Runs once per sub() call. Adjacent literal characters collect in `lit` and become a single
// piece, flushed only before a group or at the end.
std::vector<Piece> parse_template(std::string_view t, const Regex& re) {
  std::vector<Piece> pieces;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) pieces.push_back({std::move(lit), -1});
    // Cleared after the move because a moved-from string's contents are unspecified.
    lit.clear();
  };
  auto add_group = [&](int g) {
    // Group 0, the whole match, is allowed. Anything above the pattern's group count is refused
    // before any matching.
    if (g < 0 || g > re.group_count()) throw RegexError("invalid group reference " + std::to_string(g));
    flush();
    pieces.push_back({{}, g});
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_oct = [](char c) { return c >= '0' && c <= '7'; };
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if (c != '\\') {
      lit += c;
      ++i;
      continue;
    }
    // A lone backslash at the end of the template.
    if (i + 1 >= n) throw RegexError("bad escape (end of pattern) in replacement");
    const char d = t[i + 1];
    i += 2;
    if (d == 'g') {
      if (i >= n || t[i] != '<') throw RegexError("missing < in replacement group reference");
      // The name runs to the first '>' after '<'.
      const std::size_t close = t.find('>', i + 1);
      if (close == std::string_view::npos) throw RegexError("missing > in replacement group reference");
      const std::string_view name = t.substr(i + 1, close - i - 1);
      if (name.empty()) throw RegexError("missing group name in replacement");
      i = close + 1;
      bool numeric = true;
      for (char k : name) numeric = numeric && is_digit(k);
      if (numeric) {
        // More than nine digits is refused before std::stoi, which could overflow int. Example:
        // "\g<10>" refers to group 10.
        if (name.size() > 9) throw RegexError("invalid group reference " + std::string(name));
        add_group(std::stoi(std::string(name)));
      } else {
        const int g = re.group_index(name);
        if (g < 0) throw RegexError("unknown group name '" + std::string(name) + "'");
        add_group(g);
      }
    } else if (d == '0') {  // octal escape of up to three digits
      int v = 0;
      // Reads up to two more octal digits. Example: "\012" gives 1*8+2 = 10, a newline, and "\0"
      // alone gives a NUL byte.
      for (int k = 0; k < 2 && i < n && is_oct(t[i]); ++k) v = v * 8 + (t[i++] - '0');
      lit += char(v & 0xFF);
    } else if (is_digit(d)) {
      if (i < n && is_digit(t[i])) {
        // Three octal digits form a character rather than a group reference. Example: "\101" is
        // 65, 'A', while "\18" is group 18 because 8 is not octal.
        if (is_oct(d) && is_oct(t[i]) && i + 1 < n && is_oct(t[i + 1])) {
          const int v = (d - '0') * 64 + (t[i] - '0') * 8 + (t[i + 1] - '0');
          // Example: "\400" is 256, above 0377, and is refused.
          if (v > 0377) throw RegexError("octal escape value outside of range in replacement");
          i += 2;
          if (v < 0x80) lit += char(v);
          else text::append_utf8(lit, char32_t(v));
          continue;
        }
        // Two decimal digits name a group. Example: "\12" is group 12, checked against the group
        // count by add_group.
        add_group((d - '0') * 10 + (t[i++] - '0'));
      } else {
        add_group(d - '0');
      }
    } else {
      switch (d) {
        case 'a': lit += '\a'; break;
        case 'b': lit += '\b'; break;
        case 'f': lit += '\f'; break;
        case 'n': lit += '\n'; break;
        case 'r': lit += '\r'; break;
        case 't': lit += '\t'; break;
        case 'v': lit += '\v'; break;
        case '\\': lit += '\\'; break;
        default:
          if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))
            throw RegexError(std::string("bad escape \\") + d + " in replacement");
          // Escapes of non-letters such as "\." keep both characters.
          lit += '\\';  // other escapes stay as written
          lit += d;
      }
    }
  }
  flush();
  return pieces;
}

// The number of the group called `name`, or -1.
int group_number(const RegexImpl& re, std::string_view name) {
  const std::string z(name);
  // The copy supplies the terminating NUL that PCRE2 needs. A negative result means the name is
  // unknown.
  const int g = pcre2_substring_number_from_name(re.code, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
  return g < 0 ? -1 : g;
}

int name_index(const RegexImpl* re, std::string_view name) {
  // A Match that no Regex has filled has a null re_, so every name lookup on it throws.
  const int g = re ? group_number(*re, name) : -1;
  if (g < 0) throw RegexError("no such group: " + std::string(name));
  return g;
}

}  // namespace

// ---- Match ----

int Match::index(int g) const {
  // ov_ holds 2*(groups+1) offsets, so valid groups are 0..groups. A Match that no Regex has
  // filled has an empty ov_ and rejects every group.
  if (g < 0 || 2 * std::size_t(g) + 1 >= ov_.size()) throw RegexError("no such group: " + std::to_string(g));
  return g;
}

// PCRE2 marks the offsets of a group that did not take part with all bits set, the same value as
// npos.
bool Match::matched(int g) const { return ov_[2 * index(g)] != npos; }

bool Match::matched(std::string_view name) const { return matched(name_index(re_, name)); }

std::string_view Match::group(int g) const {
  const std::size_t s = ov_[2 * index(g)];
  if (s == npos) return {};
  return subject_.substr(s, ov_[2 * g + 1] - s);
}

std::string_view Match::group(std::string_view name) const { return group(name_index(re_, name)); }

std::size_t Match::start(int g) const { return ov_[2 * index(g)]; }

std::size_t Match::end(int g) const { return ov_[2 * index(g) + 1]; }

// Yields -1 for a Match that no Regex has filled.
int Match::group_count() const { return int(ov_.size() / 2) - 1; }

// ---- MatchIterator ----

MatchIterator::MatchIterator(const Regex* re, std::string_view subject, std::size_t pos)
    : re_(re), subject_(subject), pos_(std::min(pos, subject.size())) {}

bool MatchIterator::next() {
  if (done_) return false;
  if (pos_ > subject_.size()) {
    done_ = true;
    return false;
  }
  // The subject is validated once per iteration. Later steps pass NO_UTF_CHECK, so matching across
  // the whole text stays linear.
  if (!checked_) {
    check_utf8(*re_->impl_, subject_, pos_);
    checked_ = true;
  }
  unsigned opts = PCRE2_NO_UTF_CHECK;
  if (last_empty_) opts |= PCRE2_NOTEMPTY_ATSTART;  // Python: no empty match where the last one was
  if (!re_->match_at(subject_, pos_, opts, m_)) {
    done_ = true;
    return false;
  }
  // Example: "a*" on "ba" yields an empty match at 0, then "a" at [1,2), then an empty match at 2.
  // The next search at 2 may not be empty there and fails, so iteration ends.
  pos_ = m_.ov_[1];
  last_empty_ = m_.ov_[0] == m_.ov_[1];
  return true;
}

// ---- Regex ----

Regex::Regex(std::string_view pattern, Flags flags) : impl_(std::make_unique<RegexImpl>()), pattern_(pattern) {
  // ALT_CIRCUMFLEX: in multi-line mode "^" also matches after a final "\n",
  // as in Python.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX;
  if (flags & IGNORECASE) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  if (flags & VERBOSE) options |= PCRE2_EXTENDED;
  // Validated before translation, which reads the pattern as UTF-8.
  if (!text::is_valid_utf8(pattern)) throw RegexError("pattern is not valid UTF-8");
  impl_->translated = detail::translate(pattern, flags & VERBOSE, flags & IGNORECASE);
  impl_->options = options;
  impl_->code = compile(impl_->translated, options, pattern_);
  std::uint32_t count = 0, lookbehind = 0;
  // The group count sizes every match's offsets; the look-behind length bounds how far back
  // check_utf8 must look.
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  impl_->groups = int(count);
  impl_->max_lookbehind = lookbehind;
}

Regex::~Regex() = default;
// The move keeps the same RegexImpl object, so Match::re_ pointers stay valid.
Regex::Regex(Regex&&) noexcept = default;

void Regex::set_match_limit(std::uint32_t limit) {
  if (!impl_->own_ctx) {
    // Copying the shared context keeps its JIT stack callback and default limits; only the limits
    // are then changed.
    impl_->own_ctx = pcre2_match_context_copy(shared_context());
    if (!impl_->own_ctx) throw RegexError("cannot allocate a regex match context");
  }
  pcre2_set_match_limit(impl_->own_ctx, limit);
  // The same value bounds both backtracking and recursion depth.
  pcre2_set_depth_limit(impl_->own_ctx, limit);
}

bool Regex::match_at(std::string_view subject, std::size_t pos, unsigned options, Match& out) const {
  RegexImpl& re = *impl_;
  pcre2_code* code = re.code;
  if (options & PCRE2_ENDANCHORED) {
    // If compile throws, the once_flag stays unset, and the next anchored call tries again.
    std::call_once(re.full_once, [&] {
      re.full = compile(re.translated, re.options | PCRE2_ANCHORED | PCRE2_ENDANCHORED, pattern_);
    });
    code = re.full;
  } else if (options & PCRE2_ANCHORED) {
    std::call_once(re.anchored_once,
                   [&] { re.anchored = compile(re.translated, re.options | PCRE2_ANCHORED, pattern_); });
    code = re.anchored;
  }
  if (!(options & PCRE2_NO_UTF_CHECK)) check_utf8(re, subject, pos);
  // Anchoring is already built into the chosen code, so only this option is passed at match time.
  const std::uint32_t match_options = options & (PCRE2_NOTEMPTY_ATSTART);
  // One extra pair for group 0, the whole match.
  pcre2_match_data* md = thread_match_data(std::uint32_t(re.groups) + 1);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos,
                             match_options | PCRE2_NO_UTF_CHECK, md, re.own_ctx ? re.own_ctx : shared_context());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // Limit and JIT stack errors throw rather than read as no match.
  if (rc < 0) throw RegexError("regex match failed for " + pattern_ + ": " + error_text(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  out.re_ = impl_.get();
  out.subject_ = subject;
  // The offsets are copied out because this thread's next match overwrites the shared match data.
  out.ov_.assign(ov, ov + 2 * (re.groups + 1));
  return true;
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  // A pos past the end becomes the end, where only an empty match can occur.
  pos = std::min(pos, subject.size());  // as Python clamps pos
  Match m;
  if (!match_at(subject, pos, 0, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  pos = std::min(pos, subject.size());
  Match m;
  if (!match_at(subject, pos, PCRE2_ANCHORED, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match_valid(std::string_view subject, std::size_t pos) const {
  pos = std::min(pos, subject.size());
  Match m;
  if (!match_at(subject, pos, PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::search_valid(std::string_view subject, std::size_t pos) const {
  pos = std::min(pos, subject.size());
  Match m;
  if (!match_at(subject, pos, PCRE2_NO_UTF_CHECK, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  Match m;
  // Always starts at 0, and the pattern must consume the whole subject.
  if (!match_at(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m)) return std::nullopt;
  return m;
}

bool Regex::contains(std::string_view subject) const {
  // Calls PCRE2 directly on the as-written code and copies no offsets, since only the yes/no
  // result is used.
  check_utf8(*impl_, subject, 0);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             PCRE2_NO_UTF_CHECK, thread_match_data(std::uint32_t(impl_->groups) + 1),
                             impl_->own_ctx ? impl_->own_ctx : shared_context());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw RegexError("regex match failed for " + pattern_ + ": " + error_text(rc));
  return true;
}

std::vector<std::string> Regex::findall(std::string_view subject) const {
  if (impl_->groups > 1)
    throw RegexError("findall on a pattern with several groups; use findall_groups: " + pattern_);
  const int g = impl_->groups;  // 0: the whole match, 1: the group
  std::vector<std::string> out;
  // Example: "(\d)x" on "1x2x" gives ["1", "2"].
  for (const Match& m : finditer(subject)) out.emplace_back(m.group(g));
  return out;
}

std::vector<std::vector<std::string>> Regex::findall_groups(std::string_view subject) const {
  std::vector<std::vector<std::string>> out;
  const int groups = impl_->groups;
  for (const Match& m : finditer(subject)) {
    std::vector<std::string>& row = out.emplace_back();
    // A pattern with no groups gives one-element rows holding the whole match.
    if (groups == 0) {
      row.emplace_back(m.group(0));
    } else {
      for (int g = 1; g <= groups; ++g) row.emplace_back(m.group(g));
    }
  }
  return out;
}

std::string Regex::sub(std::string_view repl, std::string_view subject, std::size_t count) const {
  // The template is parsed before any matching, so a bad template throws even when nothing
  // matches.
  const std::vector<Piece> pieces = parse_template(repl, *this);
  return sub(
      [&pieces](const Match& m) {
        std::string s;
        for (const Piece& p : pieces) {
          if (p.group < 0) s += p.literal;
          else s += m.group(p.group);  // a group that did not take part adds nothing
        }
        return s;
      },
      subject, count);
}

std::string Regex::sub(const std::function<std::string(const Match&)>& fn, std::string_view subject,
                       std::size_t count) const {
  std::string out;
  std::size_t last = 0, done = 0;
  MatchIterator it = finditer(subject);
  while ((count == 0 || done < count) && it.next()) {
    const Match& m = it.match();
    // Text between matches is copied unchanged. Example: pattern "a", template "-", subject
    // "banana", count 2 gives "b-n-na".
    out.append(subject.substr(last, m.start() - last));
    out += fn(m);
    last = m.end();
    ++done;
  }
  out.append(subject.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view subject, std::size_t maxsplit) const {
  std::vector<std::string> out;
  std::size_t last = 0, done = 0;
  MatchIterator it = finditer(subject);
  // Example: "(,)" on "a,b,c" with maxsplit 1 gives ["a", ",", "b,c"].
  while ((maxsplit == 0 || done < maxsplit) && it.next()) {
    const Match& m = it.match();
    out.emplace_back(subject.substr(last, m.start() - last));
    for (int g = 1; g <= impl_->groups; ++g) out.emplace_back(m.group(g));
    last = m.end();
    ++done;
  }
  // Always appends the remainder, so an empty subject yields [""].
  out.emplace_back(subject.substr(last));
  return out;
}

int Regex::group_count() const { return impl_->groups; }

int Regex::group_index(std::string_view name) const { return group_number(*impl_, name); }

std::string escape(std::string_view s) {
  // Each byte is tested on its own. Bytes of multi-byte UTF-8 characters are never in this set and
  // pass through unescaped.
  static constexpr std::string_view special = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  // Reserves for the worst case, where every byte gains a backslash.
  out.reserve(s.size() * 2);
  for (char c : s) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quorvel::regex
