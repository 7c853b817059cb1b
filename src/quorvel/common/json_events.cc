// The event reader: one token per step over a window that is refilled from
// the descriptor. A step that runs into the end of the window before its
// token is complete changes nothing; the window is then refilled, keeping
// the token's start, and the step is run again. The grammar and the number
// and string rules are those of the document reader (json_reader.cc).
#include "quorvel/common/json_events.h"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvel/common/json_bytes_internal.h"
#include "quorvel/common/text.h"

namespace quorvel::json {

namespace event_detail {
namespace {

// Deeper documents are refused, as parse() refuses them.
constexpr std::size_t kMaxDepth = 2000;

using detail::escaped_code_point;
using detail::find_string_special;
using detail::hex4;
using detail::is_digit;
using detail::is_string_special;
using detail::is_ws;

// The characters a number's run may hold, as a table: every number of a
// long log passes through this test a character at a time.
constexpr std::array<bool, 256> kNumberChars = [] {
  std::array<bool, 256> t{};
  for (unsigned char c = '0'; c <= '9'; ++c) t[c] = true;
  for (const unsigned char c : {'-', '+', '.', 'e', 'E'}) t[c] = true;
  return t;
}();

[[gnu::always_inline]] inline bool is_number_char(char c) { return kNumberChars[static_cast<unsigned char>(c)]; }

// The number grammar (scan_number's) as a machine fed one character at a
// time, for a number that is not held: the state after a prefix.
enum NumberState : unsigned char {
  kNumStart, kNumMinus, kNumZero, kNumInt, kNumDot, kNumFrac, kNumE, kNumExpSign, kNumExp, kNumBad
};

inline unsigned char number_step(unsigned char st, char c) {
  const bool digit = is_digit(c);
  switch (st) {
    case kNumStart:
      if (c == '-') return kNumMinus;
      [[fallthrough]];
    case kNumMinus:
      if (c == '0') return kNumZero;
      return digit ? kNumInt : kNumBad;
    case kNumInt:
      if (digit) return kNumInt;
      [[fallthrough]];
    case kNumZero:
      if (c == '.') return kNumDot;
      return c == 'e' || c == 'E' ? kNumE : kNumBad;
    case kNumDot: return digit ? kNumFrac : kNumBad;
    case kNumFrac:
      if (digit) return kNumFrac;
      return c == 'e' || c == 'E' ? kNumE : kNumBad;
    case kNumE:
      if (c == '+' || c == '-') return kNumExpSign;
      [[fallthrough]];
    case kNumExpSign:
    case kNumExp: return digit ? kNumExp : kNumBad;
    default: return kNumBad;
  }
}

// A number may end in these states; in the others a character the number
// grammar has no place for follows, which the document reader refuses.
inline bool number_complete(unsigned char st) {
  return st == kNumZero || st == kNumInt || st == kNumFrac || st == kNumExp;
}

// Decodes the checked bytes between a string's quotes.
void decode(const char* r, const char* end, bool keep_lone_surrogates, std::string& out) {
  out.clear();
  while (r < end) {
    const char* plain = r;
    while (r < end && *r != '\\') ++r;
    out.append(plain, r);
    if (r == end) break;
    switch (r[1]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t c = std::uint32_t(hex4(r + 2));
        r += 4;  // plus the 2 below
        // A high surrogate joins a low one escaped right after it.
        if (c >= 0xD800 && c <= 0xDBFF && end - r >= 8 && r[2] == '\\' && r[3] == 'u') {
          const int lo = hex4(r + 4);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + std::uint32_t(lo - 0xDC00);
            r += 6;
          }
        }
        text::append_utf8(out, escaped_code_point(c, keep_lone_surrogates));
        break;
      }
      default: out += r[1]; break;  // '"', '\\' and '/'
    }
    r += 2;
  }
}

}  // namespace
}  // namespace event_detail

using namespace event_detail;

// The steps of next(), inlined into it: a log is a few tokens per action,
// and calls between them cost more than the scanning (revertward_bench's
// million-action log).
#define QUORVEL_EVENT_STEP [[gnu::always_inline]] inline

EventReader::EventReader(std::string_view text) : buf_(text.data()), filled_(text.size()) {}

EventReader::EventReader(int fd, std::filesystem::path name, std::size_t window)
    : cap_(std::max<std::size_t>(window, 16)), window_(cap_), eof_(false), checked_text_(true), fd_(fd),
      name_(std::move(name)) {
  own_.reset(static_cast<char*>(std::malloc(cap_)));
  if (!own_) throw std::bad_alloc();
  buf_ = own_.get();
}

void EventReader::Free::operator()(char* p) const noexcept { std::free(p); }

namespace {

// `p` (from malloc) resized to `size` bytes; the first bytes kept. When it
// throws, `p` is as it was, and its owner must keep it.
char* resized(char* p, std::size_t size) {
  char* const q = static_cast<char*>(std::realloc(p, size));
  if (q == nullptr) throw std::bad_alloc();
  return q;
}

}  // namespace

EventReader::~EventReader() = default;

void EventReader::fail(std::size_t at, const char* what) const {
  throw ParseError(std::string(what) + " (byte " + std::to_string(base_ + at) + ")");
}

void EventReader::refill() {
  char* const buf = own_.get();
  if (tok_ > 0) {
    std::memmove(buf, buf + tok_, filled_ - tok_);
    filled_ -= tok_;
    avail_ -= tok_;
    pos_ -= tok_;
    base_ += tok_;
    tok_ = 0;
  }
  if (filled_ == cap_) {
    // Doubled, but no further than a capped reading holds: a text at its
    // cap fills the window, and one longer is no longer held.
    std::size_t grown = cap_ * 2;
    if (held_cap_ > cap_ && held_cap_ < grown) grown = held_cap_;
    char* const moved = resized(own_.get(), grown);  // own_ keeps the block if this throws
    (void)own_.release();  // realloc has taken it
    own_.reset(moved);
    buf_ = own_.get();
    cap_ = grown;
  } else if (cap_ > window_ && filled_ <= window_ / 2) {
    // A long token is behind: its room is given back.
    char* const moved = resized(own_.get(), window_);  // own_ keeps the block if this throws
    (void)own_.release();  // realloc has taken it
    own_.reset(moved);
    buf_ = own_.get();
    cap_ = window_;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, own_.get() + filled_, cap_ - filled_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ParseError("cannot read " + name_.string() + ": " + std::strerror(errno));
    if (n == 0) eof_ = true;
    filled_ += std::size_t(n);
    break;
  }
  // A character cut by the end of the window is checked with its rest.
  std::size_t whole = filled_;
  for (std::size_t i = filled_; !eof_ && i > avail_ && i + 4 > filled_;) {
    const auto c = static_cast<unsigned char>(buf_[--i]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > filled_) whole = i;
    break;
  }
  if (!simdjson::validate_utf8(buf_ + avail_, whole - avail_)) fail(avail_, "Invalid UTF-8 at or after");
  avail_ = whole;
}

QUORVEL_EVENT_STEP void EventReader::skip_ws() {
  for (;;) {
    while (pos_ < avail_ && is_ws(buf_[pos_])) ++pos_;
    if (pos_ < avail_ || eof_) return;
    tok_ = pos_;
    refill();
  }
}


QUORVEL_EVENT_STEP void EventReader::after_value() { state_ = State::After; }

QUORVEL_EVENT_STEP EventReader::Step EventReader::step(Event& out) {
  const std::size_t p = pos_;
  const bool at_end = p == avail_;
  if (at_end && !eof_ && state_ != State::Done) return Step::More;
  switch (state_) {
    case State::Done:
      out = Event::End;
      return Step::Event;
    case State::Value:
      return scan_value(p, out);
    case State::KeyRest:
    case State::StringRest:
      return scan_unheld(p, state_ == State::KeyRest, out);
    case State::NumberRest:
      return scan_number_rest(p, out);
    case State::ObjectFirst:
      if (!at_end && buf_[p] == '}') {
        pos_ = p + 1;
        stack_.pop_back();
        after_value();
        out = Event::EndObject;
        return Step::Event;
      }
      return scan_key(p, out);
    case State::ArrayFirst:
      if (!at_end && buf_[p] == ']') {
        pos_ = p + 1;
        stack_.pop_back();
        after_value();
        out = Event::EndArray;
        return Step::Event;
      }
      return scan_value(p, out);
    case State::Key:
      return scan_key(p, out);
    case State::Colon:
      if (at_end || buf_[p] != ':') fail(p, "Expecting ':' delimiter");
      pos_ = p + 1;
      state_ = State::Value;
      return Step::Again;
    case State::After: {
      if (stack_.empty()) {
        if (!at_end) fail(p, "Extra data");
        state_ = State::Done;
        out = Event::End;
        return Step::Event;
      }
      const char close = stack_.back() == '{' ? '}' : ']';
      if (!at_end && buf_[p] == ',') {
        pos_ = p + 1;
        state_ = stack_.back() == '{' ? State::Key : State::Value;
        return Step::Again;
      }
      if (!at_end && buf_[p] == close) {
        pos_ = p + 1;
        stack_.pop_back();
        out = close == '}' ? Event::EndObject : Event::EndArray;
        return Step::Event;  // state stays After
      }
      fail(p, "Expecting ',' delimiter");
    }
  }
  return Step::Event;  // not reached
}

QUORVEL_EVENT_STEP EventReader::Step EventReader::scan_key(std::size_t p, Event& out) {
  if (p == avail_ || buf_[p] != '"') fail(p, "Expecting property name enclosed in double quotes");
  if (held_cap_ == 0) return scan_unheld(p + 1, true, out);
  std::size_t end = 0;
  if (scan_string(p, end) == Step::More) return past_cap(p, true, out);
  if (end - p > held_cap_) drop_text();
  // The colon is taken here when the window holds it, else by a step of
  // its own (which also reports a missing one).
  std::size_t q = end;
  while (q < avail_ && is_ws(buf_[q])) ++q;
  const bool colon = q < avail_ && buf_[q] == ':';
  pos_ = colon ? q + 1 : end;
  state_ = colon ? State::Value : State::Colon;
  out = Event::Key;
  return Step::Event;
}

QUORVEL_EVENT_STEP EventReader::Step EventReader::scan_value(std::size_t p, Event& out) {
  if (p == avail_) fail(p, "Expecting value");
  auto scalar = [&](Event e, std::size_t end) {
    pos_ = end;
    after_value();
    out = e;
    return Step::Event;
  };
  auto word = [&](std::string_view w, Event e) {
    const Step s = literal(p, w);
    return s == Step::More ? s : scalar(e, p + w.size());
  };
  is_special_ = false;
  switch (buf_[p]) {
    case '"': {
      if (held_cap_ == 0) return scan_unheld(p + 1, false, out);
      std::size_t end = 0;
      if (scan_string(p, end) == Step::More) return past_cap(p, false, out);
      if (end - p > held_cap_) drop_text();
      return scalar(Event::String, end);
    }
    case '{':
    case '[': {
      if (stack_.size() >= kMaxDepth) fail(p, "Nesting too deep");
      stack_.push_back(buf_[p]);
      pos_ = p + 1;
      state_ = buf_[p] == '{' ? State::ObjectFirst : State::ArrayFirst;
      out = buf_[p] == '{' ? Event::BeginObject : Event::BeginArray;
      return Step::Event;
    }
    case 'n': return word("null", Event::Null);
    case 't': bool_ = true; return word("true", Event::Bool);
    case 'f': bool_ = false; return word("false", Event::Bool);
    case 'N': special_ = std::nan(""); is_special_ = true; return word("NaN", Event::Number);
    case 'I': special_ = HUGE_VAL; is_special_ = true; return word("Infinity", Event::Number);
    case '-':
      if (p + 1 == avail_ && !eof_) return Step::More;
      if (p + 1 < avail_ && buf_[p + 1] == 'I') {
        special_ = -HUGE_VAL;
        is_special_ = true;
        return word("-Infinity", Event::Number);
      }
      return scan_number(p, out);
    default:
      if (is_digit(buf_[p])) return scan_number(p, out);
      fail(p, "Expecting value");
  }
}

QUORVEL_EVENT_STEP EventReader::Step EventReader::literal(std::size_t p, std::string_view w) {
  if (avail_ - p < w.size()) {
    if (!eof_) return Step::More;
    fail(p, "Expecting value");
  }
  if (std::memcmp(buf_ + p, w.data(), w.size()) != 0) fail(p, "Expecting value");
  return Step::Event;
}

QUORVEL_EVENT_STEP EventReader::Step EventReader::scan_string(std::size_t p, std::size_t& end) {
  const char* const b = buf_;
  // A string cut by the window's end goes on from where its scan stopped:
  // a pipe hands over a few KiB per read, and a long string rescanned from
  // its start at each would cost its length squared.
  std::size_t r = p + 1 + resume_;
  bool escaped = resume_escaped_;
  const auto more = [&] {
    resume_ = r - p - 1;
    resume_escaped_ = escaped;
    return Step::More;
  };
  for (;;) {
    r = std::size_t(find_string_special(b + r, b + avail_) - b);
    if (r == avail_) {
      if (!eof_) return more();
      fail(p, "Unterminated string starting at");
    }
    if (b[r] == '"') break;
    if (b[r] != '\\') fail(r, "Invalid control character at");
    escaped = true;
    if (avail_ - r < 2) {
      if (!eof_) return more();
      fail(p, "Unterminated string starting at");
    }
    switch (b[r + 1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        r += 2;
        break;
      case 'u':
        if (avail_ - r < 6) {
          if (!eof_) return more();
          fail(r, "Invalid \\uXXXX escape");
        }
        if (hex4(b + r + 2) < 0) fail(r, "Invalid \\uXXXX escape");
        r += 6;
        break;
      default: fail(r, "Invalid \\escape");
    }
  }
  resume_ = 0;
  resume_escaped_ = false;
  str_begin_ = p + 1;
  str_end_ = r;
  escaped_ = escaped;
  end = r + 1;
  return Step::Event;
}

// The rest of a string from `r` (just past its opening quote, or where the
// window ran out), checked as scan_string checks it but not kept: when the
// window runs out, the scanned part is given up (the token restarts at
// `r`) and the state notes that a string is under way, so the window never
// grows for it.
// A held string whose end is not in the window yet: the window is
// refilled (and grows) while the string so far is shorter than the cap;
// past it, the rest is consumed unheld.
QUORVEL_EVENT_STEP EventReader::Step EventReader::past_cap(std::size_t p, bool key, Event& out) {
  if (avail_ - p < held_cap_) return Step::More;
  too_long_ = true;
  const std::size_t r = p + 1 + resume_;  // checked up to here
  resume_ = 0;
  resume_escaped_ = false;
  return scan_unheld(r, key, out);
}

// A string held whole but longer than the cap is given as one not held.
QUORVEL_EVENT_STEP void EventReader::drop_text() {
  too_long_ = true;
  str_begin_ = str_end_;
  escaped_ = false;
}

QUORVEL_EVENT_STEP EventReader::Step EventReader::scan_unheld(std::size_t r, bool key, Event& out) {
  const char* const b = buf_;
  for (;;) {
    r = std::size_t(find_string_special(b + r, b + avail_) - b);
    if (r == avail_) break;
    if (b[r] == '"') {
      str_begin_ = str_end_ = r;
      escaped_ = false;
      pos_ = r + 1;
      if (key) {
        state_ = State::Colon;  // white space may come before it
        out = Event::Key;
      } else {
        after_value();
        out = Event::String;
      }
      return Step::Event;
    }
    if (b[r] != '\\') fail(r, "Invalid control character at");
    if (avail_ - r < 2) break;
    if (b[r + 1] == 'u') {
      if (avail_ - r < 6) break;
      if (hex4(b + r + 2) < 0) fail(r, "Invalid \\uXXXX escape");
      r += 6;
      continue;
    }
    switch (b[r + 1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        r += 2;
        break;
      default: fail(r, "Invalid \\escape");
    }
  }
  if (eof_) fail(r, "Unterminated string starting at");
  state_ = key ? State::KeyRest : State::StringRest;
  pos_ = tok_ = r;
  return Step::More;
}

// Python's number grammar: -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?. What
// follows the longest match (a dot without digits, say) is left for the
// next step, which refuses it as parse() does.
QUORVEL_EVENT_STEP EventReader::Step EventReader::scan_number(std::size_t p, Event& out) {
  std::size_t r = p;
  while (r < avail_ && is_number_char(buf_[r])) ++r;
  if (r == avail_ && !eof_) {  // the run may go on
    if (!unheld_) return Step::More;
    num_state_ = kNumStart;
    return scan_number_rest(p, out);
  }
  const char* const b = buf_;
  std::size_t q = p;
  if (b[q] == '-') ++q;
  if (q < r && b[q] == '0') {
    ++q;
  } else if (q < r && is_digit(b[q])) {
    while (q < r && is_digit(b[q])) ++q;
  } else {
    fail(p, "Expecting value");
  }
  bool is_float = false;
  if (r - q >= 2 && b[q] == '.' && is_digit(b[q + 1])) {
    q += 2;
    while (q < r && is_digit(b[q])) ++q;
    is_float = true;
  }
  if (q < r && (b[q] == 'e' || b[q] == 'E')) {
    std::size_t e = q + 1;
    if (e < r && (b[e] == '+' || b[e] == '-')) ++e;
    if (e < r && is_digit(b[e])) {
      while (e < r && is_digit(b[e])) ++e;
      q = e;
      is_float = true;
    }
  }
  str_begin_ = p;
  str_end_ = q;
  is_float_ = is_float;
  pos_ = q;
  after_value();
  out = Event::Number;
  return Step::Event;
}

// The rest of a number that is not held, from `p` (its start, or where
// the window ran out), fed through the number grammar's machine; the part
// read is given up at each refill. Its value is not kept.
EventReader::Step EventReader::scan_number_rest(std::size_t p, Event& out) {
  unsigned char st = num_state_;
  std::size_t r = p;
  for (; r < avail_ && is_number_char(buf_[r]); ++r) {
    st = number_step(st, buf_[r]);
    if (st == kNumBad) fail(r, "Expecting value");
  }
  if (r == avail_ && !eof_) {
    num_state_ = st;
    state_ = State::NumberRest;
    pos_ = tok_ = r;
    return Step::More;
  }
  if (!number_complete(st)) fail(r, "Expecting value");
  str_begin_ = str_end_ = r;
  is_float_ = false;
  pos_ = r;
  after_value();
  out = Event::Number;
  return Step::Event;
}

Event EventReader::next() {
  if (!checked_text_) {
    checked_text_ = true;
    if (!simdjson::validate_utf8(buf_, filled_)) fail(0, "Invalid UTF-8 at or after");
    avail_ = filled_;
  }
  Event out = Event::End;
  for (;;) {
    if (state_ != State::StringRest && state_ != State::KeyRest && state_ != State::NumberRest) {
      skip_ws();
      tok_ = pos_;
    }
    switch (step(out)) {
      case Step::Event: return out;
      case Step::Again: break;
      case Step::More: refill(); break;
    }
  }
}

#undef QUORVEL_EVENT_STEP

void EventReader::text_to(std::string& out) {
  if (escaped_) {
    decode(buf_ + str_begin_, buf_ + str_end_, keep_lone_surrogates_, out);
  } else {
    out.assign(buf_ + str_begin_, str_end_ - str_begin_);
  }
}

std::string_view EventReader::decoded_text() {
  decode(buf_ + str_begin_, buf_ + str_end_, keep_lone_surrogates_, scratch_);
  return scratch_;
}

bool EventReader::big_int_value(std::int64_t& out) const {
  const char* const e = buf_ + str_end_;
  const auto r = std::from_chars(buf_ + str_begin_, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

Value EventReader::number() const {
  if (is_special_) return Value(special_);
  const char* const s = buf_ + str_begin_;
  const char* const e = buf_ + str_end_;
  if (!is_float_) {
    std::int64_t i = 0;
    const auto r = std::from_chars(s, e, i);
    if (r.ec == std::errc() && r.ptr == e) return Value(i);
  }
  double d = 0;
  const auto r = std::from_chars(s, e, d);
  if (r.ec == std::errc() && r.ptr == e) return Value(d);
  // Out of range: strtod gives the correctly signed infinity or zero.
  const std::string copy(s, e);
  return Value(std::strtod(copy.c_str(), nullptr));
}

Event EventReader::next_unheld() { return next_with_cap(0); }

// No text is shorter than its two quotes, so a cap of 1 holds none yet
// tells each one too long: a cap of 0 would mean unheld, where a reader at
// the end of its budget must still learn that the text did not fit.
Event EventReader::next_capped(std::size_t cap) { return next_with_cap(std::max<std::size_t>(cap, 1)); }

Event EventReader::next_with_cap(std::size_t cap) {
  unheld_ = true;
  held_cap_ = cap;
  too_long_ = false;
  struct Reset {
    EventReader& in;
    ~Reset() {
      in.unheld_ = false;
      in.held_cap_ = SIZE_MAX;
    }
  } reset{*this};
  return next();
}

bool EventReader::skip_container() {
  const std::size_t base = stack_.size() - 1;
  next_unheld();
  const bool empty = stack_.size() == base;
  while (stack_.size() > base) next_unheld();
  return empty;
}

void EventReader::skip_value() {
  const Event e = next_unheld();
  if (e == Event::BeginObject || e == Event::BeginArray) skip_container();
}

}  // namespace quorvel::json
