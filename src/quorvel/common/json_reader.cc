// The reader's parser: one recursive-descent parser with Python's json
// semantics (NaN/Infinity, last duplicate key wins in the first key's place)
// whose string scan is vectorised, because stored graphs are mostly long
// strings; simdjson validates the UTF-8 of the input. It parses text held
// whole, or a file seen through a window (json_file.cc reads files) with
// each step resumed when the window cuts it.
#include "quorvel/common/json.h"

#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "quorvel/common/json_bytes_internal.h"
#include "quorvel/common/json_file_internal.h"
#include "quorvel/common/json_internal.h"
#include "quorvel/common/text.h"

namespace quorvel::json {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Deeper documents are refused rather than risking the stack; anything
// Python's own recursion limit lets it write stays well below this.
constexpr int kMaxDepth = 2000;

using detail::escaped_code_point;
using detail::find_string_special;
using detail::hex4;
using detail::is_digit;
using detail::is_string_special;
using detail::is_ws;

inline char* put_utf8(char* w, std::uint32_t cp) {
  if (cp < 0x80) {
    *w++ = char(cp);
  } else if (cp < 0x800) {
    *w++ = char(0xC0 | (cp >> 6));
    *w++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = char(0xE0 | (cp >> 12));
    *w++ = char(0x80 | ((cp >> 6) & 0x3F));
    *w++ = char(0x80 | (cp & 0x3F));
  } else {
    *w++ = char(0xF0 | (cp >> 18));
    *w++ = char(0x80 | ((cp >> 12) & 0x3F));
    *w++ = char(0x80 | ((cp >> 6) & 0x3F));
    *w++ = char(0x80 | (cp & 0x3F));
  }
  return w;
}

// Thrown inside the parser when it reaches the end of a window that is not
// the end of the file: the innermost resumable step reads on and starts over.
struct NeedMore {};

// Recursive descent over text already known to be valid UTF-8. Containers
// collect their members on one shared stack and are then moved into a
// vector of exactly the right size, so no container is over-allocated.
//
// Over a FileWindow, each element and member (and each delimiter between
// them) is a resumable step: reaching the window's end inside one throws
// NeedMore, and the step is rewound (its partly built values dropped), the
// window refilled from where the step began, and the step run again. A
// step hands nothing on (sink, member filter aside) before it is complete,
// so a rerun repeats no effect that the caller can see.
class Parser {
 public:
  // `origin` is the start of the whole input, for error positions.
  Parser(std::string_view text, const char* origin, const ParseOptions& opts)
      : p_(text.data()), end_(text.data() + text.size()), begin_(origin),
        defer_key_(opts.defer_key), deferred_(opts.deferred), sink_(opts.element_sink),
        element_spans_(opts.element_spans),
        keep_lone_surrogates_(opts.lone_surrogates == ParseOptions::LoneSurrogate::Keep),
        released_to_(origin), released_line_start_(origin) {
    if (!defer_key_.empty() && deferred_ == nullptr)
      throw std::logic_error("json: defer_key needs a list for the deferred members");
  }

  // Lets the parser hand the pages of a private anonymous read buffer back
  // to the system once it has moved past them: a stored graph's text is
  // then never held beside the whole parsed document, which keeps a load's
  // peak near the document's own size. Values never point into the text.
  void release_consumed_pages() { next_release_ = p_ + kReleaseStep; }

  // Members this rejects are parsed but dropped (ParseOptions::keep_member).
  void set_member_filter(const std::function<bool(int, std::string_view)>* keep) {
    keep_member_ = keep;
  }

  // Reads on through `window`, which holds the text given to the
  // constructor (filled from the file's start).
  void read_through(detail::FileWindow* window) {
    window_ = window;
    eof_ = window->at_eof();
  }

  // For a reader that parses a document's lists in runs on several
  // threads (json_parallel.cc): the text given to the constructor lies at
  // file offset `base`, so spans are file offsets.
  void place_at(std::size_t base) { base_ = base; }
  std::size_t position() const { return std::size_t(p_ - begin_); }

  // One value after white space, nested as at `depth`.
  Value value_at(int depth) {
    skip_ws();
    return parse_value(depth);
  }

  // List elements separated by commas, each nested as at `depth` and handed
  // to `take` with its span: true past the list's closing bracket, false at
  // the end of the text right after a comma and white space (the list goes
  // on in the next run).
  template <class Take>
  bool element_run(int depth, Take take) {
    if (depth > kMaxDepth) fail(p_, "Nesting too deep");
    for (;;) {
      skip_ws();
      const std::size_t at = offset(p_);
      Value v = parse_value(depth);
      take(std::move(v), ParseOptions::Span{at, offset(p_) - at});
      if (!after_value(']')) return true;
      if (p_ == end_) return false;
    }
  }

  Value parse_document() {
    Value v;
    resumable([&] {
      skip_ws();
      v = parse_value(0);
    });
    resumable([&] {
      skip_ws();
      if (!at_end()) fail(p_, "Extra data");
    });
    return v;
  }

 private:
  // Where `at` lies in the whole input.
  std::size_t offset(const char* at) const { return base_ + std::size_t(at - begin_); }

  // True when the text ends at p_. A window that is not the file's end is
  // refilled first (by a rerun of the step).
  bool at_end() const {
    if (p_ < end_) return false;
    if (window_ != nullptr && !eof_) throw NeedMore{};
    return true;
  }

  // Runs `step` so that it can be rerun from here (see the class comment).
  template <class Step>
  void resumable(Step&& step) {
    if (window_ == nullptr || eof_) {
      step();
      return;
    }
    const std::size_t at = offset(p_);
    const std::size_t values = values_.size();
    const std::size_t items = items_.size();
    const std::size_t deferred = deferred_ != nullptr ? deferred_->size() : 0;
    for (;;) {
      try {
        step();
        return;
      } catch (const NeedMore&) {
        values_.erase(values_.begin() + std::ptrdiff_t(values), values_.end());
        items_.erase(items_.begin() + std::ptrdiff_t(items), items_.end());
        if (deferred_ != nullptr) deferred_->resize(deferred);
        window_->refill(at);
        begin_ = window_->data();
        base_ = window_->offset();
        end_ = begin_ + window_->checked();
        eof_ = window_->at_eof();
        p_ = begin_ + (at - base_);
      }
    }
  }

  // The longest look-ahead of any check that fails (a literal, an escape,
  // a number's exponent): a fault found this close to the end of a window
  // may be the window's end instead.
  static constexpr std::ptrdiff_t kLookahead = 16;

  [[noreturn]] void fail(const char* at, const char* what) const {
    if (window_ != nullptr && (base_ != 0 || !eof_)) {
      if (!eof_ && end_ - at <= kLookahead) throw NeedMore{};
      throw detail::Fallback{};
    }
    // Lines before released pages were counted when the pages went; a
    // window that reached the end from the file's start holds all of it.
    std::size_t line = 1 + released_lines_;
    const char* line_start = window_ != nullptr ? begin_ : released_line_start_;
    for (const char* q = window_ != nullptr ? begin_ : released_to_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    throw ParseError(std::string(what) + ": line " + std::to_string(line) + " column " +
                     std::to_string(at - line_start + 1) + " (byte " +
                     std::to_string(offset(at)) + ")");
  }

  // A string that runs to the end of the text.
  [[noreturn]] void fail_unterminated(const char* quote) const {
    if (window_ != nullptr && !eof_) throw NeedMore{};
    fail(quote, "Unterminated string starting at");
  }

  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  bool literal(std::string_view word) {
    if (std::size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  Value parse_value(int depth) {
    if (p_ >= next_release_) release_behind();
    if (p_ == end_) fail(p_, "Expecting value");
    switch (*p_) {
      case '"': {
        ++p_;
        std::string s;
        parse_string_body(s);
        return Value(std::move(s));
      }
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case 'n':
        if (literal("null")) return Value();
        break;
      case 't':
        if (literal("true")) return Value(true);
        break;
      case 'f':
        if (literal("false")) return Value(false);
        break;
      case 'N':
        if (literal("NaN")) return Value(std::nan(""));
        break;
      case 'I':
        if (literal("Infinity")) return Value(HUGE_VAL);
        break;
      case '-':
        if (literal("-Infinity")) return Value(-HUGE_VAL);
        return parse_number();
      default:
        if (is_digit(*p_)) return parse_number();
        break;
    }
    fail(p_, "Expecting value");
  }

  // Steps are resumable down to the elements of a stored graph's nodes; a
  // value cut deeper is read again from the step that holds it. The deeper
  // levels keep the small frames that let a document nest kMaxDepth deep.
  static constexpr int kResumableDepth = 3;

  // p_ is at '['. Parses the elements up to the closing ']', handing each
  // to `take` with its offset as soon as it is parsed.
  template <class Take>
  void parse_elements(int depth, Take take, bool skip = false) {
    if (depth > kMaxDepth) fail(p_, "Nesting too deep");
    ++p_;  // '['
    if (window_ != nullptr && !eof_ && depth <= kResumableDepth) return resumable_elements(depth, take, skip);
    if (closes_at_once(']')) return;
    do {
      element(depth, take, skip);
    } while (after_value(']'));
  }

  // After the white space that follows an opening bracket: true, with
  // `close` passed over, when the list or object is empty.
  bool closes_at_once(char close) {
    skip_ws();
    if (at_end() || *p_ != close) return false;
    ++p_;
    return true;
  }

  // After a value of a list or object that `close` ends: true past a ','
  // and the white space after it, false past `close`.
  bool after_value(char close) {
    skip_ws();
    if (!at_end() && *p_ == ',') {
      ++p_;
      skip_ws();
      return true;
    }
    if (!at_end() && *p_ == close) {
      ++p_;
      return false;
    }
    fail(p_, "Expecting ',' delimiter");
  }

  // One element at p_, handed to `take` with its offset, or only checked.
  template <class Take>
  void element(int depth, Take& take, bool skip) {
    if (skip) {
      skip_value(depth);
      return;
    }
    const std::size_t at = offset(p_);
    Value v = parse_value(depth);
    take(std::move(v), at);
  }

  // A member's key at p_ up to its value's first byte: decoded into `key`,
  // or (skip) only checked.
  void member_key(std::string& key, bool skip) {
    if (at_end() || *p_ != '"') fail(p_, "Expecting property name enclosed in double quotes");
    if (skip) {
      scan_string();
    } else {
      ++p_;
      parse_string_body(key);
    }
    skip_ws();
    if (at_end() || *p_ != ':') fail(p_, "Expecting ':' delimiter");
    ++p_;
    skip_ws();
  }

  // parse_elements after the '[', each element and delimiter a step.
  template <class Take>
  [[gnu::noinline]] void resumable_elements(int depth, Take& take, bool skip) {
    bool empty = false;
    resumable([&] { empty = closes_at_once(']'); });
    if (empty) return;
    for (bool more = true; more;) {
      resumable([&] {
        skip_ws();  // again when a rerun: the window may have cut it
        element(depth, take, skip);
      });
      resumable([&] { more = after_value(']'); });
    }
  }

  Value parse_array(int depth) {
    const std::size_t base = values_.size();
    parse_elements(depth, [&](Value&& v, std::size_t) { values_.push_back(std::move(v)); });
    if (values_.size() == base) return Value(Array());
    Array a;
    a.reserve(values_.size() - base);
    std::move(values_.begin() + std::ptrdiff_t(base), values_.end(), std::back_inserter(a));
    values_.resize(base);
    return Value(std::move(a));
  }

  // An array handed element by element to the sink; see element_sink.
  Value stream_array(const std::string& key, int depth) {
    if (depth <= kMaxDepth) sink_(key, nullptr);
    parse_elements(depth, [&](Value&& v, std::size_t at) {
      if (element_spans_ != nullptr) element_spans_->push_back({at, offset(p_) - at});
      sink_(key, &v);
    });
    return Value(Array());
  }

  // The members of the object at p_ ('{'), each handed to `member` with p_
  // at its value: with its decoded key (which it may take), or (skip) with
  // an empty key after the key was only checked.
  template <class Member>
  void parse_members(int depth, Member member, bool skip = false) {
    if (depth > kMaxDepth) fail(p_, "Nesting too deep");
    ++p_;  // '{'
    if (window_ != nullptr && !eof_ && depth <= kResumableDepth) return resumable_members(member, skip);
    if (closes_at_once('}')) return;
    do {
      std::string key;
      member_key(key, skip);
      member(key);
    } while (after_value('}'));
  }

  // parse_members after the '{', each key, value and delimiter a step.
  template <class Member>
  [[gnu::noinline]] void resumable_members(Member& member, bool skip) {
    bool empty = false;
    resumable([&] { empty = closes_at_once('}'); });
    if (empty) return;
    std::string key;
    for (bool more = true; more;) {
      resumable([&] {
        skip_ws();  // again when a rerun: the window may have cut it
        member_key(key, skip);
        at_end();  // the value's first byte is in the window
      });
      resumable([&] { member(key); });
      resumable([&] { more = after_value('}'); });
    }
  }

  Value parse_object(int depth) {
    const std::size_t base = items_.size();
    parse_members(depth, [&](std::string& key) {
      const bool keep = !keep_member_ || (*keep_member_)(depth, key);
      const bool streamed = p_ < end_ && *p_ == '[' && depth == 1 && sink_;
      if (!keep && !streamed) {
        // Checked exactly as a parse would, but nothing of it is built.
        skip_value(depth);
        return;
      }
      Value v = p_ < end_ && *p_ == '"' && !defer_key_.empty() && key == defer_key_ ? defer_string()
                : streamed ? stream_array(key, depth + 1)
                           : parse_value(depth);
      if (keep) items_.emplace_back(std::move(key), std::move(v));
    });
    if (items_.size() == base) return Value(Object());
    Object o;
    o.reserve(items_.size() - base);
    // set(): a repeated key keeps its first place and takes the last value.
    for (std::size_t i = base; i < items_.size(); ++i)
      o.set(std::move(items_[i].first), std::move(items_[i].second));
    items_.resize(base);
    return Value(std::move(o));
  }

  // p_ is just past the opening quote. A string without escapes is copied
  // once at its exact size; one with escapes is decoded in a single pass
  // into a reused buffer and then copied at its exact size.
  void parse_string_body(std::string& out) {
    const char* const start = p_;
    const char* r = find_string_special(start, end_);
    if (r < end_ && *r == '"') {
      out.assign(start, r);
      p_ = r + 1;
      return;
    }
    std::memcpy(grow_scratch(0, std::size_t(r - start)), start, std::size_t(r - start));
    std::size_t w = std::size_t(r - start);  // bytes decoded into scratch_
    for (;;) {
      r = copy_plain(r, w);
      if (r == end_) fail_unterminated(start - 1);
      if (*r == '"') break;
      if (*r != '\\') fail(r, "Invalid control character at");
      if (end_ - r < 2) fail_unterminated(start - 1);
      char* wp = grow_scratch(w, 4);
      char* const w0 = wp;
      switch (r[1]) {
        case '"': *wp++ = '"'; break;
        case '\\': *wp++ = '\\'; break;
        case '/': *wp++ = '/'; break;
        case 'b': *wp++ = '\b'; break;
        case 'f': *wp++ = '\f'; break;
        case 'n': *wp++ = '\n'; break;
        case 'r': *wp++ = '\r'; break;
        case 't': *wp++ = '\t'; break;
        case 'u': {
          const int cp = end_ - r >= 6 ? hex4(r + 2) : -1;
          if (cp < 0) fail(r, "Invalid \\uXXXX escape");
          r += 4;  // plus the 2 below
          std::uint32_t c = std::uint32_t(cp);
          if (c >= 0xD800 && c <= 0xDBFF && end_ - r >= 8 && r[2] == '\\' && r[3] == 'u') {
            const int lo = hex4(r + 4);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              c = 0x10000 + ((c - 0xD800) << 10) + std::uint32_t(lo - 0xDC00);
              r += 6;
            }
          }
          wp = put_utf8(wp, escaped_code_point(c, keep_lone_surrogates_));
          break;
        }
        default: fail(r, "Invalid \\escape");
      }
      r += 2;
      w += std::size_t(wp - w0);
    }
    p_ = r + 1;
    out.assign(scratch_.data(), w);
  }

  // p_ is at the opening quote of a deferred member's string: check it as
  // parse_string_body would, note where it lies and return its placeholder.
  Value defer_string() {
    const char* const quote = p_;
    scan_string();
    const std::uint64_t index = deferred_->size();
    deferred_->push_back({offset(quote), std::size_t(p_ - quote)});
    std::string placeholder(1 + sizeof index, '\xFF');
    std::memcpy(placeholder.data() + 1, &index, sizeof index);
    return Value(std::move(placeholder));
  }

  // The value at p_ checked exactly as parse_value would check it (the same
  // errors at the same places) without building it: for members the reader
  // was told not to keep.
  void skip_value(int depth) {
    if (p_ >= next_release_) release_behind();
    if (p_ == end_) fail(p_, "Expecting value");
    switch (*p_) {
      case '"': scan_string(); return;
      case '{': parse_members(depth + 1, [&](std::string&) { skip_value(depth + 1); }, /*skip=*/true); return;
      case '[': parse_elements(depth + 1, [](Value&&, std::size_t) {}, /*skip=*/true); return;
      case 'n': if (literal("null")) return; break;
      case 't': if (literal("true")) return; break;
      case 'f': if (literal("false")) return; break;
      case 'N': if (literal("NaN")) return; break;
      case 'I': if (literal("Infinity")) return; break;
      case '-':
        if (literal("-Infinity")) return;
        scan_number();
        return;
      default:
        if (is_digit(*p_)) {
          scan_number();
          return;
        }
        break;
    }
    fail(p_, "Expecting value");
  }

  // p_ is at a string's opening quote: moves past its closing quote,
  // checking it as parse_string_body would (same errors at the same
  // places) without decoding it.
  void scan_string() {
    const char* const quote = p_;
    const char* const start = p_ + 1;
    const char* r = start;
    for (;;) {
      r = find_string_special(r, end_);
      if (r == end_) fail_unterminated(quote);
      if (*r == '"') break;
      if (*r != '\\') fail(r, "Invalid control character at");
      if (end_ - r < 2) fail_unterminated(quote);
      switch (r[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          // The low half of a surrogate pair is checked as an escape of
          // its own; decoding accepts exactly the same texts.
          if (end_ - r < 6 || hex4(r + 2) < 0) fail(r, "Invalid \\uXXXX escape");
          r += 4;
          break;
        default: fail(r, "Invalid \\escape");
      }
      r += 2;
    }
    p_ = r + 1;
  }

  // Room for `extra` more bytes after the first `used` of scratch_.
  char* grow_scratch(std::size_t used, std::size_t extra) {
    if (scratch_.size() < used + extra) scratch_.resize(std::max(scratch_.size() * 2, used + extra + 64));
    return scratch_.data() + used;
  }

  // Copies plain string bytes from r into scratch_ at w until a '"', '\\'
  // or control character (returned) or the end of input. Escaped content
  // strings have a special byte every few dozen bytes, so the copy is fused
  // with the scan instead of calling memcpy per run.
  const char* copy_plain(const char* r, std::size_t& w) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ctl_max = _mm_set1_epi8(0x1f);
    while (end_ - r >= 16) {
      char* dst = grow_scratch(w, 16);
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
          _mm_cmpeq_epi8(_mm_min_epu8(x, ctl_max), x));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        const int k = __builtin_ctz(unsigned(mask));
        w += std::size_t(k);
        return r + k;
      }
      w += 16;
      r += 16;
    }
#endif
    while (r < end_ && !is_string_special(static_cast<unsigned char>(*r))) *grow_scratch(w++, 1) = *r++;
    return r;
  }

  // Python's number grammar: -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?; an
  // integer that does not fit 64 bits becomes a float.
  Value parse_number() {
    const char* const s = p_;
    const bool is_float = scan_number();
    if (!is_float) {
      std::int64_t i = 0;
      const auto r = std::from_chars(s, p_, i);
      if (r.ec == std::errc() && r.ptr == p_) return Value(i);
    }
    double d = 0;
    const auto r = std::from_chars(s, p_, d);
    if (r.ec == std::errc() && r.ptr == p_) return Value(d);
    // Out of range: strtod gives the correctly signed infinity or zero.
    const std::string copy(s, p_);
    return Value(std::strtod(copy.c_str(), nullptr));
  }

  // Moves past the number at p_; true when it has a fraction or exponent.
  bool scan_number() {
    const char* const s = p_;
    if (*p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (p_ < end_ && is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      fail(s, "Expecting value");
    }
    bool is_float = false;
    if (end_ - p_ >= 2 && *p_ == '.' && is_digit(p_[1])) {
      p_ += 2;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      is_float = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      const char* e = p_ + 1;
      if (e < end_ && (*e == '+' || *e == '-')) ++e;
      if (e < end_ && is_digit(*e)) {
        while (e < end_ && is_digit(*e)) ++e;
        p_ = e;
        is_float = true;
      }
    }
    // A number cut by the end of a window, or its fraction or exponent
    // not yet in sight.
    if (window_ != nullptr && !eof_ && end_ - p_ < 3) throw NeedMore{};
    return is_float;
  }

  const char* p_;
  const char* end_;
  const char* begin_;     // the start of the text held, at offset base_
  std::size_t base_ = 0;
  detail::FileWindow* window_ = nullptr;
  bool eof_ = true;       // the text held runs to the end of the input
  const std::string_view defer_key_;
  std::vector<ParseOptions::Span>* const deferred_;
  const std::function<void(std::string_view, Value*)>& sink_;
  std::vector<ParseOptions::Span>* const element_spans_;
  const bool keep_lone_surrogates_;

  // A few huge pages at a time: a lean load builds little per MB of text,
  // so the text not yet given back is most of its peak.
  static constexpr std::size_t kReleaseStep = std::size_t(4) << 20;
  static constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;

  void release_behind() {
    // Keep the page under the cursor; everything before it is done with.
    const auto cut = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p_) & ~(kPage - 1));
    if (cut > released_to_) {
      for (const char* q = released_to_; q < cut; ++q) {
        if (*q == '\n') {
          ++released_lines_;
          released_line_start_ = q + 1;
        }
      }
      // Page-aligned start: the first release begins at the buffer, which is
      // itself page-aligned (a fresh mapping).
      ::madvise(const_cast<char*>(released_to_), std::size_t(cut - released_to_), MADV_DONTNEED);
      released_to_ = cut;
    }
    next_release_ = p_ + kReleaseStep;
  }

  const char* next_release_ = reinterpret_cast<const char*>(~std::uintptr_t(0));
  const char* released_to_;
  std::size_t released_lines_ = 0;
  const char* released_line_start_;
  const std::function<bool(int, std::string_view)>* keep_member_ = nullptr;
  std::vector<Value> values_;
  std::vector<Object::Item> items_;
  std::string scratch_;
};

}  // namespace

namespace detail {

Value parse_text(std::string_view text, const ParseOptions& opts, bool releasable) {
  std::string replaced;
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    replaced = text::decode_utf8_replace(text);
    if (opts.invalid_utf8 == ParseOptions::Utf8::Strict) {
      // The replaced text equals the input up to the first invalid byte.
      const auto at = std::mismatch(text.begin(), text.end(), replaced.begin(), replaced.end());
      throw ParseError("invalid UTF-8 at byte " + std::to_string(at.first - text.begin()));
    }
    text = replaced;
    releasable = false;
  }
  const char* const origin = text.data();
  if (opts.skip_bom && text.substr(0, 3) == kBom) text.remove_prefix(3);
  if (text.substr(0, 3) == kBom)
    throw ParseError("Unexpected UTF-8 BOM at byte " + std::to_string(text.data() - origin));
  Parser parser(text, origin, opts);
  if (releasable) parser.release_consumed_pages();
  if (opts.keep_member) parser.set_member_filter(&opts.keep_member);
  return parser.parse_document();
}

Value parse_window(FileWindow& window, const ParseOptions& opts) {
  std::string_view text(window.data(), window.checked());
  if (opts.skip_bom && text.substr(0, 3) == kBom) text.remove_prefix(3);
  if (text.substr(0, 3) == kBom) throw Fallback{};
  Parser parser(text, window.data(), opts);
  if (opts.keep_member) parser.set_member_filter(&opts.keep_member);
  parser.read_through(&window);
  return parser.parse_document();
}


RunEnd parse_element_run(std::string_view text, std::size_t offset, const ParseOptions& opts, int depth,
                         const std::function<void(Value&&, ParseOptions::Span)>& take) {
  Parser parser(text, text.data(), opts);
  parser.place_at(offset);
  if (opts.keep_member) parser.set_member_filter(&opts.keep_member);
  const bool closed = parser.element_run(depth, take);
  return {parser.position(), closed};
}

Value parse_value_prefix(std::string_view text, std::size_t offset, const ParseOptions& opts, int depth,
                         std::size_t& end) {
  Parser parser(text, text.data(), opts);
  parser.place_at(offset);
  if (opts.keep_member) parser.set_member_filter(&opts.keep_member);
  Value v = parser.value_at(depth);
  end = parser.position();
  return v;
}

}  // namespace detail

Value parse(std::string_view text, const ParseOptions& opts) { return detail::parse_text(text, opts, false); }

std::optional<std::size_t> deferred_index(std::string_view s) {
  std::uint64_t index = 0;
  if (s.size() != 1 + sizeof index || s[0] != '\xFF') return std::nullopt;
  std::memcpy(&index, s.data() + 1, sizeof index);
  return std::size_t(index);
}

}  // namespace quorvel::json
