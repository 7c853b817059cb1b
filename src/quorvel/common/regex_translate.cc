// Rewrites a pattern written in Python's `re` dialect into PCRE2 syntax with
// the same meaning. Text to text: nothing here calls PCRE2, so what PCRE2
// compiles depends only on a pattern's text and its flags.
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/regex.h"
#include "quorvel/common/regex_internal.h"
#include "quorvel/common/text.h"

namespace quorvel::regex::detail {
namespace {

void append_hex(std::string& out, char32_t cp) {
  static const char digits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[cp & 0xF];
    cp >>= 4;
  } while (cp);
  out += "\\x{";
  while (n) out += buf[--n];
  out += '}';
}

// The class items for the whitespace set of text::is_space and for its
// complement, e.g. "\x{9}-\x{d}\x{1c}-\x{20}...". Derived from the one
// predicate so trim, split and regex agree on what whitespace is.
struct SpaceItems {
  std::string space, other;
  SpaceItems() {
    auto add = [](std::string& out, char32_t lo, char32_t hi) {
      append_hex(out, lo);
      if (hi != lo) {
        out += '-';
        append_hex(out, hi);
      }
    };
    // Nothing above U+3000 is whitespace (a test of the text layer holds
    // that), so the scan stops there and the last range runs to U+10FFFF.
    const char32_t last = 0x3001;
    char32_t start = 0;
    bool in_space = text::is_space(0);
    for (char32_t cp = 1; cp <= last + 1; ++cp) {
      bool sp = cp <= last && text::is_space(cp);
      if (cp <= last && sp == in_space) continue;
      add(in_space ? space : other, start, cp <= last ? cp - 1 : 0x10FFFF);
      start = cp;
      in_space = sp;
    }
  }
};

const SpaceItems& space_items() {
  static const SpaceItems items;
  return items;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Python folds i, I, dotless ı and dotted İ together when ignoring case;
// PCRE2's Unicode case folding keeps ı and İ apart. The translator adds
// them by hand wherever a caseless pattern names one of the four.
constexpr std::string_view kIFamily = "iI\\x{131}\\x{130}";
bool in_i_family(char32_t cp) { return cp == 'i' || cp == 'I' || cp == 0x131 || cp == 0x130; }

// Rewrites a Python pattern into PCRE2 syntax with the same meaning:
//  - \s and \S become the whitespace set of text::is_space (also in classes);
//  - \Z becomes \z, \v the vertical tab, \uXXXX and \UXXXXXXXX \x{...};
//  - {,n} becomes {0,n}; a "[" inside a class is a literal;
//  - \B fails on the empty text, as in Python;
//  - in verbose mode only ASCII whitespace is skipped, as in Python;
//  - under IGNORECASE, i/I/ı/İ match each other.
class Translator {
 public:
  Translator(std::string_view p, bool verbose, bool caseless)
      : p_(p), n_(p.size()), verbose_(verbose), caseless_(caseless) {}

  std::string run() {
    out_.reserve(n_ + 16);
    while (i_ < n_) {
      if (in_class_) class_char();
      else outside_char();
    }
    return std::move(out_);
  }

 private:
  // Copies or rewrites the escape at i_.
  void escape() {
    const SpaceItems& ws = space_items();
    if (i_ + 1 >= n_) {  // a trailing backslash; PCRE2 reports it
      out_ += p_[i_++];
      return;
    }
    const char d = p_[i_ + 1];
    i_ += 2;
    switch (d) {
      case 's':
        if (in_class_) out_ += ws.space;
        else out_ += "[" + ws.space + "]";
        return;
      case 'S':
        if (in_class_) {
          out_ += ws.other;
          class_has_S_ = true;
        } else {
          out_ += "[^" + ws.space + "]";
        }
        return;
      case 'Z':
        out_ += in_class_ ? "\\Z" : "\\z";  // Python's \Z is the very end
        return;
      case 'B':
        out_ += in_class_ ? "\\B" : "(?:(?!\\A\\z)\\B)";
        return;
      case 'v':
        out_ += "\\x{b}";  // Python: the vertical tab only
        return;
      case 'u':
      case 'U': {
        const std::size_t len = d == 'u' ? 4 : 8;
        std::size_t k = 0;
        while (k < len && i_ + k < n_ && is_hex(p_[i_ + k])) ++k;
        if (k != len)
          throw RegexError("incomplete \\" + std::string(1, d) + " escape in pattern: " + std::string(p_));
        out_ += "\\x{";
        out_.append(p_.substr(i_, len));
        out_ += '}';
        i_ += len;
        return;
      }
      default:
        out_ += '\\';
        out_ += d;
    }
  }

  void outside_char() {
    const char c = p_[i_];
    switch (c) {
      case '\\':
        escape();
        return;
      case '[':
        open_class();
        return;
      case '(':
        open_group();
        return;
      case ')':
        if (!stack_.empty()) {
          caseless_ = stack_.back();
          stack_.pop_back();
        }
        out_ += c;
        ++i_;
        return;
      case '{': {
        // Python reads "{,n}" as "{0,n}"; PCRE2 10.42 would take it literally.
        std::size_t j = i_ + 1;
        if (j < n_ && p_[j] == ',') {
          ++j;
          while (j < n_ && p_[j] >= '0' && p_[j] <= '9') ++j;
          if (j < n_ && p_[j] == '}') {
            out_ += "{0";
            out_.append(p_.substr(i_ + 1, j - i_));
            i_ = j + 1;
            return;
          }
        }
        out_ += c;
        ++i_;
        return;
      }
      case '#':
        if (verbose_) {  // a comment runs to the end of the line, copied as is
          std::size_t e = p_.find('\n', i_);
          e = e == std::string_view::npos ? n_ : e + 1;
          out_.append(p_.substr(i_, e - i_));
          i_ = e;
          return;
        }
        break;
      default:
        break;
    }
    const std::size_t at = i_;
    const char32_t cp = text::next_cp(p_, i_);
    if (caseless_ && in_i_family(cp)) {
      out_ += '[';
      out_ += kIFamily;
      out_ += ']';
    } else if (verbose_ && (cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029)) {
      append_hex(out_, cp);  // PCRE2 would skip these in verbose mode; Python keeps them
    } else {
      out_.append(p_.substr(at, i_ - at));
    }
  }

  // "(" and what follows it up to the group's body. Tracks the case flag of
  // each group so a scoped (?i:...) or (?-i:...) is honoured.
  void open_group() {
    stack_.push_back(caseless_);
    if (p_.substr(i_).starts_with("(?")) {
      std::size_t j = i_ + 2;
      const char k = j < n_ ? p_[j] : '\0';
      std::size_t name_end = std::string_view::npos;
      // One row per group syntax; rows that end on the same character stay apart.
      // NOLINTBEGIN(bugprone-branch-clone)
      if (k == 'P' && j + 1 < n_ && p_[j + 1] == '<') name_end = p_.find('>', j);
      else if (k == 'P' && j + 1 < n_ && (p_[j + 1] == '=' || p_[j + 1] == '>')) name_end = p_.find(')', j);
      else if (k == '<' && j + 1 < n_ && p_[j + 1] != '=' && p_[j + 1] != '!') name_end = p_.find('>', j);
      else if (k == '\'') name_end = p_.find('\'', j + 1);
      else if (k == '#' || k == '(') name_end = p_.find(')', j);
      // NOLINTEND(bugprone-branch-clone)
      if (name_end != std::string_view::npos) {
        out_.append(p_.substr(i_, name_end + 1 - i_));
        i_ = name_end + 1;
        if (k == '#' || (k == 'P' && p_[j + 1] != '<')) {  // no body follows: closed already
          caseless_ = stack_.back();
          stack_.pop_back();
        }
        return;
      }
      // Flags: (?imsx), (?imsx-imsx:...), Python's (?aiLmsux).
      bool on = true, saw_i = false, case_on = caseless_;
      while (j < n_ && std::string_view("aiLmsux-").find(p_[j]) != std::string_view::npos) {
        if (p_[j] == '-') on = false;
        if (p_[j] == 'a' || p_[j] == 'L')
          throw RegexError("inline flags (?a) and (?L) are not supported: " + std::string(p_));
        if (p_[j] == 'i') {
          saw_i = true;
          case_on = on;
        }
        if (p_[j] == 'x' && on) verbose_ = true;
        ++j;
      }
      if (j < n_ && (p_[j] == ')' || p_[j] == ':') && j > i_ + 2) {
        std::string flags(p_.substr(i_ + 2, j - i_ - 2));
        std::erase(flags, 'u');  // Unicode is always on
        out_ += "(?";
        out_ += flags.empty() ? "" : flags;
        if (flags.empty() || flags == "-") {
          out_.resize(out_.size() - 2 - (flags == "-"));
          out_ += p_[j] == ':' ? "(?:" : "(?:)";
        } else {
          out_ += p_[j];
        }
        if (saw_i) caseless_ = case_on;
        if (p_[j] == ')') {  // (?i) applies to the rest of the enclosing group
          const bool now = caseless_;
          stack_.pop_back();
          caseless_ = now;
        }
        i_ = j + 1;
        return;
      }
    }
    out_ += '(';
    ++i_;
  }

  void open_class() {
    in_class_ = true;
    class_at_ = out_.size();
    class_has_S_ = false;
    class_has_i_ = false;
    prev_ = -1;
    range_ = false;
    out_ += p_[i_++];
    if (i_ < n_ && p_[i_] == '^') out_ += p_[i_++];
    if (i_ < n_ && p_[i_] == ']') {  // a leading "]" is literal
      out_ += p_[i_++];
      prev_ = ']';
    }
  }

  void class_char() {
    const char c = p_[i_];
    if (c == ']') {
      close_class();
      return;
    }
    if (c == '\\') {
      escape();
      prev_ = -1;
      range_ = false;
      return;
    }
    if (c == '-' && prev_ >= 0 && i_ + 1 < n_ && p_[i_ + 1] != ']') {
      range_ = true;
      out_ += c;
      ++i_;
      return;
    }
    if (c == '[') out_ += '\\';  // Python has no [:alpha:] inside classes
    const std::size_t at = i_;
    const char32_t cp = text::next_cp(p_, i_);
    out_.append(p_.substr(at, i_ - at));
    if (range_) {
      const char32_t lo = char32_t(prev_);
      for (char32_t f : {U'i', U'I', char32_t(0x131), char32_t(0x130)}) class_has_i_ = class_has_i_ || (lo <= f && f <= cp);
      range_ = false;
      prev_ = -1;
    } else {
      class_has_i_ = class_has_i_ || in_i_family(cp);
      prev_ = long(cp);
    }
  }

  void close_class() {
    if (caseless_ && class_has_i_) {
      // Before a final literal "-" so no new range forms.
      std::size_t at = out_.size();
      if (at > 0 && out_[at - 1] == '-' && !(at > 1 && out_[at - 2] == '\\')) --at;
      out_.insert(at, kIFamily);
    }
    out_ += ']';
    ++i_;
    in_class_ = false;
    // A class holding \S holds every cased character and whitespace has no
    // case, so case folding cannot change it; (?-i:) spares PCRE2 the costly
    // folding of the huge ranges \S stands for.
    if (class_has_S_) {
      out_.insert(class_at_, "(?-i:");
      out_ += ')';
    }
  }

  std::string_view p_;
  std::size_t n_, i_ = 0;
  bool verbose_, caseless_;
  std::vector<bool> stack_;  // case flag outside each open group
  std::string out_;
  bool in_class_ = false;
  std::size_t class_at_ = 0;  // where the current class starts in out_
  bool class_has_S_ = false;  // it holds \S
  bool class_has_i_ = false;  // it holds one of i, I, ı, İ
  long prev_ = -1;            // the last literal of the class, for ranges
  bool range_ = false;        // a "-" after prev_ makes a range
};

}  // namespace

std::string translate(std::string_view pattern, bool verbose, bool caseless) {
  return Translator(pattern, verbose, caseless).run();
}

}  // namespace quorvel::regex::detail
