// What the file input (json_file.cc) and the parser (json_reader.cc) share:
// the window a regular file is parsed through, the signal that sends a
// windowed parse back to the whole-file reader, and the parser's two entry
// points. Private to the JSON layer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::json::detail {

// Thrown when a windowed parse meets a fault (bad grammar or bad UTF-8) in a
// file it holds only part of: the whole-file reader then names the fault, so
// that what is reported and where never depends on the window.
struct Fallback {};

// A regular file seen through a buffer that slides along it. Parsing a
// stored graph of a GB through a MB touches no fresh pages (zeroing them
// was a fifth of a whole-file load) and keeps the peak off the file's size.
// The file is read, not mapped: one truncated under the reader ends the
// text early, which is a parse error, where a mapping would fault.
class FileWindow {
 public:
  FileWindow(int fd, const std::filesystem::path& name, std::size_t capacity)
      : fd_(fd), name_(name), buf_(new char[capacity]), cap_(capacity) {}

  const char* data() const { return buf_.get(); }
  // The file offset of data()[0].
  std::size_t offset() const { return offset_; }
  // How many bytes from data() are whole, checked UTF-8 characters.
  std::size_t checked() const { return checked_; }
  bool at_eof() const { return eof_; }

  // Drops the bytes before file offset `from` (which must lie in the
  // window), doubling the buffer instead when there are none to drop and it
  // is full, then reads until it is full or the file ends. Throws Fallback
  // when the new bytes are not valid UTF-8, ParseError when a read fails.
  void refill(std::size_t from);

 private:
  int fd_;
  const std::filesystem::path& name_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t filled_ = 0;
  std::size_t checked_ = 0;
  std::size_t offset_ = 0;
  bool eof_ = false;
};

// The parser over text held whole. `releasable`: `text` is a page-aligned
// private anonymous mapping that the caller will not read again, so
// parsed-over pages may be given back. Throws ParseError.
Value parse_text(std::string_view text, const ParseOptions& opts, bool releasable);

// The parser over `window`, filled from the file's start and refilled as
// the parse goes on. Throws ParseError for a fault in a file the window
// holds whole or when a read fails, Fallback for any other fault.
Value parse_window(FileWindow& window, const ParseOptions& opts);

}  // namespace quorvel::json::detail
