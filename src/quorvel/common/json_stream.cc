// StreamWriter: a large document written piecewise through a fixed buffer,
// byte for byte what the writer gives for the same value.
#include "quorvel/common/json.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "quorvel/common/json_internal.h"

namespace quorvel::json {

using detail::newline_indent;
using detail::write_int;
using detail::write_scalar;

namespace {
constexpr std::size_t kFlushAt = std::size_t(1) << 20;
}

// Owns no buffering of its own beyond buf_: text builds up there and is handed to the FILE in
// pieces.
StreamWriter::StreamWriter(std::FILE* out, Style style) : out_(out), style_(style) {
  // Room beyond the threshold lets an item that carries the buffer just past it be appended
  // without reallocating; a larger item still grows the string.
  buf_.reserve(kFlushAt + 4096);
}

// Builds a writer with no file whose text is collected for take_text and passed to the file
// writer's raw_items. depth counts the containers open at the insertion point, so indentation
// matches; only the innermost frame's kind matters, and first says whether the run starts its
// container, in which case its first item gets no separator.
StreamWriter::StreamWriter(Style style, std::size_t depth, bool object, bool first, std::string room)
    : out_(nullptr), style_(style), stack_(depth, Frame{false, false}) {
  if (depth == 0) throw std::logic_error("JSON stream: a run needs an open container");
  // The storage of room is reused, but clear() drops its content, so stale text never reaches the
  // output.
  buf_ = std::move(room);
  buf_.clear();
  stack_.back() = Frame{object, first};
}

StreamWriter::~StreamWriter() {
  // Errors cannot leave a destructor: callers that must know call flush().
  try {
    flush();
  } catch (const std::exception&) {
  }
}

// The buffer is cleared even on failure, so a later flush, such as the destructor's, does not try
// the same bytes again.
void StreamWriter::write_buffer() {
  if (buf_.empty() || !out_) return;
  if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) {
    const int err = errno;
    buf_.clear();
    throw std::runtime_error(std::string("JSON write failed: ") + std::strerror(err));
  }
  buf_.clear();
}

void StreamWriter::flush() {
  // A writer without a file keeps its text for take_text, so flushing it does nothing.
  if (!out_) return;
  write_buffer();
  if (std::fflush(out_) != 0)
    throw std::runtime_error(std::string("JSON write failed: ") + std::strerror(errno));
}

void StreamWriter::maybe_flush() {
  if (buf_.size() >= kFlushAt) write_buffer();
}

// The run must bring its own leading separator and indentation. An empty run returns before the
// container is marked non-empty, so an empty container still closes as [] or {} with no newline.
void StreamWriter::raw_items(std::string_view text) {
  if (stack_.empty() || after_key_) throw std::logic_error("JSON stream: a run outside a container");
  if (text.empty()) return;
  stack_.back().empty = false;
  if (!out_) {
    buf_ += text;
    return;
  }
  // A large run goes straight to the file rather than through the buffer.
  write_buffer();
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size())
    throw std::runtime_error(std::string("JSON write failed: ") + std::strerror(errno));
}

std::string StreamWriter::take_text() {
  std::string text = std::move(buf_);
  // A moved-from string is valid but unspecified; clearing it gives the next run an empty buffer.
  buf_.clear();
  return text;
}

// After key() the value follows the ": " directly; at top level nothing is written before it.
void StreamWriter::before_item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.is_object) throw std::logic_error("JSON stream: object member without key()");
  // Indent2 uses a bare comma because a newline follows; OneLine uses ", ".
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
  // Makes the next value skip its separator and forbids a second key() before it.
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
  // Popping first puts the closing bracket at the parent's level, e.g. an array inside the top
  // object closes one level in.
  stack_.pop_back();
  // A container that got no items gets no newline, so it is written as [] or {}.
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
    // Scalars go through write_scalar, the same text dumps gives them.
    before_item();
    write_scalar(buf_, v);
    maybe_flush();
  }
}

}  // namespace quorvel::json
