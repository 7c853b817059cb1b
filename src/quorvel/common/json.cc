// JSON values, reader and writer. The reader is one recursive-descent parser
// with Python's json semantics (NaN/Infinity, last duplicate key wins in the
// first key's place) whose string scan is vectorised, because stored graphs
// are mostly long strings; simdjson validates the UTF-8 of the whole input.
#include "quorvel/common/json.h"

#include "quorvel/common/files.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "quorvel/common/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel::json {

// ---------------------------------------------------------------- Object --

namespace {

// Below this size a linear scan beats hashing; above it a hash index is
// built on first lookup and kept up to date as keys are appended.
constexpr std::size_t kIndexMin = 16;

std::uint64_t hash_key(std::string_view k) { return std::hash<std::string_view>{}(k); }

}  // namespace

// Open addressing over positions in items_: each slot holds the high 32 bits
// of the key's hash and the position + 1 (0 = empty). Keys are never stored
// twice, so the index costs 8 bytes per slot and survives vector growth.
struct Object::Index {
  std::vector<std::uint64_t> slots;
  std::size_t count = 0;  // items_[0, count) are in the index
};

Object::Object() = default;
Object::Object(std::initializer_list<Item> items) {
  items_.reserve(items.size());
  for (const Item& it : items) set(it.first, it.second);
}
Object::Object(const Object& o) : items_(o.items_) {}
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object& o) {
  if (this != &o) {
    items_ = o.items_;
    index_.reset();
  }
  return *this;
}
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

void Object::rebuild_index() const {
  if (!index_) index_ = std::make_unique<Index>();
  std::size_t cap = 64;
  while (cap < items_.size() * 2) cap *= 2;
  index_->slots.assign(cap, 0);
  index_->count = 0;
  catch_up_index();
}

void Object::catch_up_index() const {
  Index& ix = *index_;
  const std::size_t mask = ix.slots.size() - 1;
  for (; ix.count < items_.size(); ++ix.count) {
    const std::uint64_t h = hash_key(items_[ix.count].first);
    std::size_t i = h & mask;
    while (ix.slots[i] != 0) i = (i + 1) & mask;
    ix.slots[i] = (h >> 32 << 32) | (ix.count + 1);
  }
}

std::ptrdiff_t Object::position(std::string_view key) const {
  const std::size_t n = items_.size();
  if (n < kIndexMin) {
    for (std::size_t i = 0; i < n; ++i)
      if (items_[i].first == key) return std::ptrdiff_t(i);
    return -1;
  }
  // Keep the load factor at or below one half.
  if (!index_ || index_->slots.size() < n * 2) {
    rebuild_index();
  } else if (index_->count < n) {
    catch_up_index();
  }
  const Index& ix = *index_;
  const std::uint64_t h = hash_key(key);
  const std::uint64_t tag = h >> 32 << 32;
  const std::size_t mask = ix.slots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = ix.slots[i];
    if (s == 0) return -1;
    if ((s & ~0xffffffffULL) == tag) {
      const std::size_t pos = (s & 0xffffffffULL) - 1;
      if (items_[pos].first == key) return std::ptrdiff_t(pos);
    }
  }
}

const Value* Object::find(std::string_view key) const {
  const std::ptrdiff_t p = position(key);
  return p < 0 ? nullptr : &items_[std::size_t(p)].second;
}

Value* Object::find(std::string_view key) {
  const std::ptrdiff_t p = position(key);
  return p < 0 ? nullptr : &items_[std::size_t(p)].second;
}

const Value& Object::at(std::string_view key) const {
  if (const Value* v = find(key)) return *v;
  throw TypeError("missing key " + quote(key));
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  items_.emplace_back(std::string(key), Value());
  return items_.back().second;
}

void Object::set(std::string key, Value v) {
  if (Value* old = find(key)) {
    *old = std::move(v);
  } else {
    items_.emplace_back(std::move(key), std::move(v));
  }
}

bool Object::erase(std::string_view key) {
  const std::ptrdiff_t p = position(key);
  if (p < 0) return false;
  items_.erase(items_.begin() + p);
  index_.reset();  // positions after p moved
  return true;
}

// ----------------------------------------------------------------- Value --

// Graphs hold millions of values; keep each one a string plus a tag.
static_assert(sizeof(Value) <= 40, "Value grew");

namespace {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "?";
}

[[noreturn]] void wrong_kind(Kind want, Kind got) {
  throw TypeError(std::string("expected ") + kind_name(want) + ", got " + kind_name(got));
}

}  // namespace

bool Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  wrong_kind(Kind::Bool, kind());
}
std::int64_t Value::as_int() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  wrong_kind(Kind::Int, kind());
}
double Value::as_double() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return double(*i);
  wrong_kind(Kind::Float, kind());
}
const std::string& Value::as_string() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  wrong_kind(Kind::String, kind());
}
std::string& Value::as_string() {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  wrong_kind(Kind::String, kind());
}
const Array& Value::as_array() const {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  wrong_kind(Kind::Array, kind());
}
Array& Value::as_array() {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  wrong_kind(Kind::Array, kind());
}
const Object& Value::as_object() const {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  wrong_kind(Kind::Object, kind());
}
Object& Value::as_object() {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  wrong_kind(Kind::Object, kind());
}

const Value* Value::get(std::string_view key) const {
  auto* o = std::get_if<Object>(&v_);
  return o ? o->find(key) : nullptr;
}

// Kinds must match (1 and 1.0 differ, as they are written differently);
// floats compare as doubles, so NaN equals nothing.
bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return std::get<bool>(v_) == std::get<bool>(o.v_);
    case Kind::Int: return std::get<std::int64_t>(v_) == std::get<std::int64_t>(o.v_);
    case Kind::Float: return std::get<double>(v_) == std::get<double>(o.v_);
    case Kind::String: return std::get<std::string>(v_) == std::get<std::string>(o.v_);
    case Kind::Array: return std::get<Array>(v_) == std::get<Array>(o.v_);
    case Kind::Object: {
      const auto& a = std::get<Object>(v_).items();
      const auto& b = std::get<Object>(o.v_).items();
      return a == b;
    }
  }
  return false;
}

// ---------------------------------------------------------------- Reader --

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Deeper documents are refused rather than risking the stack; anything
// Python's own recursion limit lets it write stays well below this.
constexpr int kMaxDepth = 2000;

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// First byte in [p, end) that ends a plain run inside a string: '"', '\\' or
// a control character. Content strings are tens of kilobytes, so this loop
// dominates the reader; it checks 16 bytes per step.
inline const char* find_string_special(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i ctl_max = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
        _mm_cmpeq_epi8(_mm_min_epu8(x, ctl_max), x));  // x <= 0x1f, unsigned
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (caller checked the length); -1 when not hex.
inline int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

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

// Recursive descent over text already known to be valid UTF-8. Containers
// collect their members on one shared stack and are then moved into a
// vector of exactly the right size, so no container is over-allocated.
class Parser {
 public:
  // `origin` is the start of the whole input, for error positions.
  Parser(std::string_view text, const char* origin, const ParseOptions& opts)
      : p_(text.data()), end_(text.data() + text.size()), origin_(origin),
        defer_key_(opts.defer_key), deferred_(opts.deferred), sink_(opts.element_sink),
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

  Value parse_document() {
    skip_ws();
    Value v = parse_value(0);
    skip_ws();
    if (p_ != end_) fail(p_, "Extra data");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* at, const char* what) const {
    // Lines before released pages were counted when the pages went.
    std::size_t line = 1 + released_lines_;
    const char* line_start = released_line_start_;
    for (const char* q = released_to_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    throw ParseError(std::string(what) + ": line " + std::to_string(line) + " column " +
                     std::to_string(at - line_start + 1) + " (byte " +
                     std::to_string(at - origin_) + ")");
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

  // p_ is at '['. Parses the elements up to the closing ']', handing each
  // to `take` as soon as it is parsed.
  template <class Take>
  void parse_elements(int depth, Take take) {
    if (depth > kMaxDepth) fail(p_, "Nesting too deep");
    ++p_;  // '['
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return;
    }
    for (;;) {
      take(parse_value(depth));
      skip_ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_ws();
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return;
      }
      fail(p_, "Expecting ',' delimiter");
    }
  }

  Value parse_array(int depth) {
    const std::size_t base = values_.size();
    parse_elements(depth, [&](Value&& v) { values_.push_back(std::move(v)); });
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
    parse_elements(depth, [&](Value&& v) { sink_(key, &v); });
    return Value(Array());
  }

  Value parse_object(int depth) {
    if (depth > kMaxDepth) fail(p_, "Nesting too deep");
    ++p_;  // '{'
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return Value(Object());
    }
    const std::size_t base = items_.size();
    for (;;) {
      if (p_ == end_ || *p_ != '"') fail(p_, "Expecting property name enclosed in double quotes");
      ++p_;
      std::string key;
      parse_string_body(key);
      skip_ws();
      if (p_ == end_ || *p_ != ':') fail(p_, "Expecting ':' delimiter");
      ++p_;
      skip_ws();
      Value v = p_ < end_ && *p_ == '"' && !defer_key_.empty() && key == defer_key_ ? defer_string()
                : p_ < end_ && *p_ == '[' && depth == 1 && sink_ ? stream_array(key, depth + 1)
                                                             : parse_value(depth);
      if (!keep_member_ || (*keep_member_)(depth, key)) items_.emplace_back(std::move(key), std::move(v));
      skip_ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_ws();
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        break;
      }
      fail(p_, "Expecting ',' delimiter");
    }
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
      if (r == end_) fail(start - 1, "Unterminated string starting at");
      if (*r == '"') break;
      if (*r != '\\') fail(r, "Invalid control character at");
      if (end_ - r < 2) fail(start - 1, "Unterminated string starting at");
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
          // A lone surrogate cannot be held in UTF-8 text.
          if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
          wp = put_utf8(wp, c);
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
  // parse_string_body would (same errors at the same places) without
  // decoding it, note where it lies and return its placeholder.
  Value defer_string() {
    const char* const quote = p_;
    const char* const start = p_ + 1;
    const char* r = start;
    for (;;) {
      r = find_string_special(r, end_);
      if (r == end_) fail(quote, "Unterminated string starting at");
      if (*r == '"') break;
      if (*r != '\\') fail(r, "Invalid control character at");
      if (end_ - r < 2) fail(quote, "Unterminated string starting at");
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
    const std::uint64_t index = deferred_->size();
    deferred_->push_back({std::size_t(quote - origin_), std::size_t(p_ - quote)});
    std::string placeholder(1 + sizeof index, '\xFF');
    std::memcpy(placeholder.data() + 1, &index, sizeof index);
    return Value(std::move(placeholder));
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

  const char* p_;
  const char* const end_;
  const char* const origin_;
  const std::string_view defer_key_;
  std::vector<ParseOptions::Span>* const deferred_;
  const std::function<void(std::string_view, Value*)>& sink_;

  static constexpr std::size_t kReleaseStep = std::size_t(32) << 20;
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

namespace {

// `releasable`: `text` is a page-aligned private anonymous mapping that the
// caller will not read again, so parsed-over pages may be given back.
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

}  // namespace

Value parse(std::string_view text, const ParseOptions& opts) { return parse_text(text, opts, false); }

std::optional<std::size_t> deferred_index(std::string_view s) {
  std::uint64_t index = 0;
  if (s.size() != 1 + sizeof index || s[0] != '\xFF') return std::nullopt;
  std::memcpy(&index, s.data() + 1, sizeof index);
  return std::size_t(index);
}

namespace {

[[noreturn]] void read_failed(const std::filesystem::path& path) {
  throw ParseError("cannot read " + path.string() + ": " + std::strerror(errno));
}

// Read buffer for a whole file. Large files go into an anonymous mapping
// with transparent huge pages requested: reading a graph of hundreds of MB
// into 4 KiB pages spent as much time in page faults as the parse itself
// (json_bench --rss). The file is read, not mapped, so a file truncated
// by another process while we parse cannot fault.
class FileBuffer {
 public:
  explicit FileBuffer(std::size_t size_hint) { reserve(std::max<std::size_t>(size_hint + 1, 4096)); }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer() { release(); }

  char* data() { return data_; }
  bool mapped() const { return mapped_; }
  std::size_t capacity() const { return cap_; }
  void grow(std::size_t used) {
    FileBuffer bigger(cap_ * 2);
    std::memcpy(bigger.data_, data_, used);
    std::swap(data_, bigger.data_);
    std::swap(cap_, bigger.cap_);
    std::swap(mapped_, bigger.mapped_);
  }

 private:
  static constexpr std::size_t kHuge = std::size_t(2) << 20;

  void reserve(std::size_t n) {
    if (n >= kHuge) {
      const std::size_t len = (n + kHuge - 1) / kHuge * kHuge;
      void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        ::madvise(p, len, MADV_HUGEPAGE);  // a hint; ignored where unsupported
        data_ = static_cast<char*>(p);
        cap_ = len;
        mapped_ = true;
        return;
      }
    }
    data_ = new char[n];
    cap_ = n;
  }
  void release() {
    if (mapped_) {
      ::munmap(data_, cap_);
    } else {
      delete[] data_;
    }
  }

  char* data_ = nullptr;
  std::size_t cap_ = 0;
  bool mapped_ = false;
};

}  // namespace

Value parse_file(const std::filesystem::path& path, const ParseOptions& opts) {
  files::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.valid()) read_failed(path);
  return parse_fd(f.get(), path, opts);
}

Value parse_fd(int fd, const std::filesystem::path& path, const ParseOptions& opts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) read_failed(path);
  // Sized from fstat; grows only if the file grew since.
  FileBuffer buf(st.st_size > 0 ? std::size_t(st.st_size) : 0);
  const std::ptrdiff_t n = files::read_to_end(fd, buf);
  if (n < 0) read_failed(path);
  const std::size_t len = std::size_t(n);
  return parse_text(std::string_view(buf.data(), len), opts, buf.mapped());
}

DeferredTexts::DeferredTexts() = default;
DeferredTexts::DeferredTexts(DeferredTexts&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), spans_(std::move(o.spans_)) {}
DeferredTexts& DeferredTexts::operator=(DeferredTexts&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    spans_ = std::move(o.spans_);
  }
  return *this;
}
DeferredTexts::~DeferredTexts() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> DeferredTexts::text_of(std::string_view s) const {
  const std::optional<std::size_t> i = deferred_index(s);
  if (!i || *i >= spans_.size() || fd_ < 0) return std::nullopt;
  const ParseOptions::Span span = spans_[*i];
  std::string literal(span.length, '\0');
  std::size_t got = 0;
  while (got < span.length) {
    const ssize_t n = ::pread(fd_, literal.data() + got, span.length - got, off_t(span.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) read_failed(path_);
    got += std::size_t(n);
  }
  // The literal was checked when the file was parsed; decoding it alone
  // gives exactly the text a full parse would have held.
  return std::move(parse(literal).as_string());
}

void DeferredTexts::restore(Value& v) const {
  switch (v.kind()) {
    case Kind::String:
      if (std::optional<std::string> text = text_of(v.as_string())) v = Value(std::move(*text));
      return;
    case Kind::Array:
      for (Value& item : v.as_array()) restore(item);
      return;
    case Kind::Object:
      for (auto& item : v.as_object()) restore(item.second);
      return;
    default:
      return;
  }
}

Value parse_file_deferred(const std::filesystem::path& path, ParseOptions opts, std::string_view key,
                          DeferredTexts& texts) {
  texts = DeferredTexts();
  files::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.valid()) read_failed(path);
  opts.defer_key = key;
  opts.deferred = &texts.spans_;
  Value v = parse_fd(f.get(), path, opts);
  texts.fd_ = f.release();
  texts.path_ = path;
  return v;
}

// ---------------------------------------------------------------- Writer --

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes copied as they are by ensure_ascii: printable ASCII except '"' and '\\'.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// End of the run of plain bytes starting at p. Stored text is long (file
// contents), so runs are found 16 bytes at a time.
inline const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes >= 0x80 are negative, so "< 0x20" catches them too.
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && kPlain.plain[*p]) ++p;
  return p;
}

void put_u_escape(std::string& out, std::uint32_t u) {
  const char e[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15],
                     kHex[u & 15]};
  out.append(e, 6);
}

// Length of the valid UTF-8 sequence at p (n bytes left) and its code point;
// 0 when the bytes there are not valid UTF-8, with `bad` set to the length of
// the maximal invalid subpart (the lead byte plus the continuation bytes a
// valid sequence could still have used).
std::size_t utf8_at(const unsigned char* p, std::size_t n, std::uint32_t& cp, std::size_t& bad) {
  const unsigned char b = p[0];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < len && i < n; ++i) {
    if (p[i] < lo || p[i] > hi) break;
    cp = (cp << 6) | (p[i] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (i < len) {
    bad = i;
    return 0;
  }
  return len;
}

void write_int(std::string& out, std::int64_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void newline_indent(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

void write_value(std::string& out, const Value& v, Style style, std::size_t depth);

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Int: write_int(out, v.as_int()); break;
    case Kind::Float: out += format_float(v.as_double()); break;
    case Kind::String: quote_to(out, v.as_string()); break;
    default: break;
  }
}

void write_value(std::string& out, const Value& v, Style style, std::size_t depth) {
  const bool indent = style == Style::Indent2;
  const char* const sep = indent ? "," : ", ";
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out += sep;
      if (indent) newline_indent(out, depth + 1);
      write_value(out, a[i], style, depth + 1);
    }
    if (indent) newline_indent(out, depth);
    out.push_back(']');
  } else if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, member] : o) {
      if (!first) out += sep;
      first = false;
      if (indent) newline_indent(out, depth + 1);
      quote_to(out, k);
      out += ": ";
      write_value(out, member, style, depth + 1);
    }
    if (indent) newline_indent(out, depth);
    out.push_back('}');
  } else {
    write_scalar(out, v);
  }
}

}  // namespace

// Invalid UTF-8 (which a parsed value never holds) is written as \ufffd, one
// per maximal invalid subpart, so the output is always valid JSON.
void quote_to(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const auto* run = p;
    p = skip_plain(p, end);
    out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: put_u_escape(out, c); break;
      }
      ++p;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = utf8_at(p, std::size_t(end - p), cp, bad);
    if (len == 0) {
      put_u_escape(out, 0xFFFD);
      p += bad;
      continue;
    }
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      put_u_escape(out, 0xD800 + (v >> 10));
      put_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      put_u_escape(out, cp);
    }
    p += len;
  }
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  quote_to(out, s);
  return out;
}

// repr(float): the shortest digits that round-trip, positional when the
// decimal exponent is in [-4, 16), else d.ddde+XX with at least two digits.
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(r.ptr - buf));
  const bool negative = sci[0] == '-';
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0)))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  const char* ep = sci.data() + e_pos + 1;
  if (*ep == '+') ++ep;
  std::from_chars(ep, sci.data() + sci.size(), exp);

  std::string out = negative ? "-" : "";
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      out.append(std::size_t(-exp - 1), '0');
      out += digits;
    } else {
      const std::size_t int_len = std::size_t(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
  }
  return out;
}

void dump_to(std::string& out, const Value& v, Style style) { write_value(out, v, style, 0); }

std::string dumps(const Value& v, Style style) {
  std::string out;
  dump_to(out, v, style);
  return out;
}

// ---------------------------------------------------------- StreamWriter --

namespace {
constexpr std::size_t kFlushAt = std::size_t(1) << 20;
}

StreamWriter::StreamWriter(std::FILE* out, Style style) : out_(out), style_(style) {
  buf_.reserve(kFlushAt + 4096);
}

StreamWriter::~StreamWriter() {
  // Errors cannot leave a destructor: callers that must know call flush().
  try {
    flush();
  } catch (const std::exception&) {
  }
}

void StreamWriter::write_buffer() {
  if (buf_.empty()) return;
  if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) {
    const int err = errno;
    buf_.clear();
    throw std::runtime_error(std::string("JSON write failed: ") + std::strerror(err));
  }
  buf_.clear();
}

void StreamWriter::flush() {
  write_buffer();
  if (std::fflush(out_) != 0)
    throw std::runtime_error(std::string("JSON write failed: ") + std::strerror(errno));
}

void StreamWriter::maybe_flush() {
  if (buf_.size() >= kFlushAt) write_buffer();
}

void StreamWriter::before_item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.is_object) throw std::logic_error("JSON stream: object member without key()");
  if (!f.empty) buf_ += style_ == Style::Indent2 ? "," : ", ";
  f.empty = false;
  if (style_ == Style::Indent2) newline_indent(buf_, stack_.size());
}

void StreamWriter::key(std::string_view k) {
  if (stack_.empty() || !stack_.back().is_object || after_key_)
    throw std::logic_error("JSON stream: key() outside an object");
  Frame& f = stack_.back();
  if (!f.empty) buf_ += style_ == Style::Indent2 ? "," : ", ";
  f.empty = false;
  if (style_ == Style::Indent2) newline_indent(buf_, stack_.size());
  quote_to(buf_, k);
  buf_ += ": ";
  after_key_ = true;
}

void StreamWriter::begin_object() {
  before_item();
  buf_.push_back('{');
  stack_.push_back({true, true});
}

void StreamWriter::begin_array() {
  before_item();
  buf_.push_back('[');
  stack_.push_back({false, true});
}

void StreamWriter::end_container(bool is_object) {
  if (stack_.empty() || stack_.back().is_object != is_object || after_key_)
    throw std::logic_error("JSON stream: unbalanced end_object()/end_array()");
  const Frame f = stack_.back();
  stack_.pop_back();
  if (!f.empty && style_ == Style::Indent2) newline_indent(buf_, stack_.size());
  buf_.push_back(is_object ? '}' : ']');
  maybe_flush();
}

void StreamWriter::end_object() { end_container(true); }
void StreamWriter::end_array() { end_container(false); }

// Containers go through the streaming calls so that a large value is
// flushed piecewise instead of being built whole in the buffer.
void StreamWriter::string_value(std::string_view s) {
  before_item();
  quote_to(buf_, s);
  maybe_flush();
}

void StreamWriter::int_value(std::int64_t i) {
  before_item();
  write_int(buf_, i);
  maybe_flush();
}

void StreamWriter::bool_value(bool b) {
  before_item();
  buf_ += b ? "true" : "false";
  maybe_flush();
}

void StreamWriter::value(const Value& v) {
  if (v.is_array()) {
    begin_array();
    for (const Value& e : v.as_array()) value(e);
    end_array();
  } else if (v.is_object()) {
    begin_object();
    for (const auto& [k, member] : v.as_object()) {
      key(k);
      value(member);
    }
    end_object();
  } else {
    before_item();
    write_scalar(buf_, v);
    maybe_flush();
  }
}

}  // namespace quorvel::json
