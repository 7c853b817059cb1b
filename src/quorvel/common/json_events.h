// A pull reader for one JSON document that is read once and never built:
// it hands the document out as events (a container opening or closing, a
// member's key, a scalar) and holds only a window of the text, so a reader
// that keeps a little of each element reads a log of any length in a few
// hundred KiB. It accepts exactly the texts that parse() accepts with strict
// options (valid UTF-8, no byte-order mark), and its scalars are the values
// parse() would give with the same choice for lone surrogates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::json {

enum class Event {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,     // a member's key; its value's events follow
  String,
  Number,  // NaN and the infinities too
  Bool,
  Null,
  End,     // the document is complete and nothing but white space follows
};

class EventReader {
 public:
  // Window over a descriptor: a token longer than it doubles it.
  static constexpr std::size_t kWindow = std::size_t(256) << 10;

  // Over a text held in memory (not copied: it must outlive the reader).
  explicit EventReader(std::string_view text);
  // Over what is left to read on `fd` (not owned), through a window of
  // `window` bytes (at least 16). `name` names the input in read errors.
  EventReader(int fd, std::filesystem::path name, std::size_t window = kWindow);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event. Throws ParseError at the first fault of the text (its
  // grammar, its encoding, nesting deeper than parse() takes, text after
  // the document) or when a read fails; the reader is then done with. The
  // messages need not be parse()'s: only what is accepted is the same.
  // After End, returns End again.
  Event next();

  // How the texts it gives hold a lone surrogate escape (U+FFFD unless
  // kept), as ParseOptions::lone_surrogates says; for the texts given from
  // then on.
  void set_lone_surrogates(ParseOptions::LoneSurrogate how) {
    keep_lone_surrogates_ = how == ParseOptions::LoneSurrogate::Keep;
  }

  // Key and String: the decoded text (escapes resolved, a lone surrogate
  // escape as set_lone_surrogates says), valid until the next call of next().
  std::string_view text() {
    if (escaped_) return decoded_text();
    return {buf_ + str_begin_, str_end_ - str_begin_};
  }
  // Key and String: the decoded text, written into `out` (its content
  // replaced) without the copy that text() keeps of a text with escapes.
  void text_to(std::string& out);
  // Key and String: the bytes between its quotes as written, escapes
  // undecoded: never fewer than text() holds, and what next_capped()
  // weighs against its cap (with the two quotes). 0 for a text not held.
  std::size_t written_size() const { return str_end_ - str_begin_; }
  // Number: the value parse() gives (Int when it fits 64 bits and has no
  // fraction or exponent, else Float).
  Value number() const;
  // Number: true, with `out` set, when number() would give an Int; the
  // cheap way to read the integers a log is full of.
  // Number: its text as written when it is an integer of at most 18
  // digits (so it fits 64 bits), else empty; for a reader that keeps the
  // text to read the value only if it turns out to matter.
  std::string_view small_int_text() const {
    if (is_special_ || is_float_ || str_end_ - str_begin_ - (buf_[str_begin_] == '-') > 18) return {};
    return {buf_ + str_begin_, str_end_ - str_begin_};
  }
  bool int_value(std::int64_t& out) const {
    if (is_special_ || is_float_) return false;
    const char* const s = buf_ + str_begin_;
    const bool negative = *s == '-';
    if (str_end_ - str_begin_ - negative > 18) return big_int_value(out);
    std::int64_t v = 0;  // at most 18 digits: no overflow
    for (std::size_t i = str_begin_ + negative; i < str_end_; ++i) v = v * 10 + (buf_[i] - '0');
    out = negative ? -v : v;
    return true;
  }
  // Bool: its value.
  bool boolean() const { return bool_; }

  // The window's size in bytes: it grows only for a held token longer than
  // it, and returns to its size once such a token is behind it (0 over a
  // text in memory).
  std::size_t window() const { return cap_; }

  // Containers open after the last event (1 inside the top-level object).
  std::size_t depth() const { return stack_.size(); }
  // next(), except that no token is held whole: the text of a String or
  // Key is consumed through the window as it is checked (text() is then
  // empty), and so is a Number that runs past the end of the window (its
  // value is then not known: number() and the other readers of a number
  // are for next()). For a reader that ignores some values, which may be
  // of any length.
  Event next_unheld();
  // next_unheld(), except that a String or Key of at most `cap` bytes as
  // written (its quotes included) is held and its text() given; a longer
  // one is consumed unheld, and too_long() tells it apart from an empty
  // text. The window grows to hold at most `cap` bytes. For a reader that
  // keeps a few values of any document within a budget.
  Event next_capped(std::size_t cap);
  // After next_capped: the String or Key was longer than its cap.
  bool too_long() const { return too_long_; }

  // Right after BeginObject or BeginArray: consumes everything through the
  // matching end, checked as ever but holding none of its texts. Returns
  // true when it was empty.
  bool skip_container();
  // Consumes the next value whole (a member's value after its Key, or the
  // next element of a list), checked as ever and held as skip_container
  // holds it.
  void skip_value();

 private:
  // KeyRest and StringRest: inside an unheld key or string, whose checked
  // part has been dropped from the window.
  // NumberRest: inside an unheld number, likewise (num_state_ is how far
  // its grammar has got).
  enum class State : unsigned char {
    Value, ObjectFirst, ArrayFirst, Key, Colon, After, Done, KeyRest, StringRest, NumberRest
  };
  enum class Step : unsigned char { Event, More, Again };

  bool big_int_value(std::int64_t& out) const;
  std::string_view decoded_text();
  Step step(Event& out);
  Step scan_value(std::size_t p, Event& out);
  Step scan_key(std::size_t p, Event& out);
  Step scan_string(std::size_t p, std::size_t& end);
  Step scan_unheld(std::size_t r, bool key, Event& out);
  Step scan_number(std::size_t p, Event& out);
  Step scan_number_rest(std::size_t p, Event& out);
  Step past_cap(std::size_t p, bool key, Event& out);
  void drop_text();
  Step literal(std::size_t p, std::string_view word);
  void after_value();
  void skip_ws();
  void refill();
  // next() with held texts capped at `cap` bytes as written (0: none held).
  Event next_with_cap(std::size_t cap);
  [[noreturn]] void fail(std::size_t at, const char* what) const;

  struct Free {
    void operator()(char* p) const noexcept;
  };
  const char* buf_ = nullptr;  // the text, or own_'s window
  // Grown and shrunk in place where the allocator can (a large window's
  // pages are moved, not copied, so a long token is held once).
  std::unique_ptr<char, Free> own_;
  std::size_t cap_ = 0;
  std::size_t window_ = 0;     // the size asked for, which cap_ returns to
  std::size_t filled_ = 0;     // bytes in the window
  std::size_t avail_ = 0;      // of which whole, checked UTF-8
  std::size_t pos_ = 0;        // where the next token begins
  std::size_t tok_ = 0;        // the token under way: kept across a refill
  std::size_t base_ = 0;       // offset of buf_[0] in the input
  bool eof_ = true;            // the window holds the input's end
  bool checked_text_ = false;  // a text in memory has had its encoding checked
  int fd_ = -1;
  std::filesystem::path name_;

  State state_ = State::Value;
  std::vector<char> stack_;    // '{' or '[' per open container
  // The last scalar: a string's bytes between its quotes, a number's text.
  std::size_t str_begin_ = 0, str_end_ = 0;
  bool escaped_ = false;
  bool is_float_ = false;
  double special_ = 0;         // NaN or an infinity written as a word
  bool is_special_ = false;
  bool bool_ = false;
  bool unheld_ = false;        // next_unheld() or next_capped() is under way
  // The longest String or Key held, quotes included: none for next_unheld(),
  // any for next().
  std::size_t held_cap_ = SIZE_MAX;
  bool too_long_ = false;
  unsigned char num_state_ = 0;  // NumberRest: the number grammar's state
  // A held string cut by the window's end: how far past its opening quote
  // it has been checked, and whether that part holds an escape.
  std::size_t resume_ = 0;
  bool resume_escaped_ = false;
  std::string scratch_;        // a decoded text with escapes
  bool keep_lone_surrogates_ = false;
};

}  // namespace quorvel::json
