// Writer pieces shared by the one-shot writer and StreamWriter, so both
// write scalars and indentation identically, and the file reader with a
// window of a chosen size. Private to the JSON layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::json::detail {

void write_int(std::string& out, std::int64_t i);
// A newline and two spaces per level.
void newline_indent(std::string& out, std::size_t depth);
// null, booleans, numbers and strings as dumps() writes them; containers
// write nothing.
void write_scalar(std::string& out, const Value& v);

// parse_file for a regular file, read through a window of `window` bytes
// (at least 8) that grows only for a value longer than it: the tests make
// every refill happen with tiny windows.
Value parse_file_through_window(const std::filesystem::path& path, const ParseOptions& opts,
                                std::size_t window);

// Pieces of a document parsed apart, for the reader that parses a
// document's lists in runs on several threads (json_parallel.cc). `text`
// must be valid UTF-8 (checked by the caller) and lies at file `offset`, so
// spans are file offsets. Both throw ParseError on any fault; the messages
// name positions inside the piece only, so a caller re-reads the whole
// document to report one.
struct RunEnd {
  std::size_t at;  // in `text`, where the run stopped
  bool closed;     // stopped just past the list's closing bracket
};
// List elements from the start of `text`, each nested as at `depth` (2 for
// the elements of a list that is a member of the document's map), handed to
// `take` in order with its span; they end at the list's closing bracket or
// at the end of `text` right after a comma and white space.
RunEnd parse_element_run(std::string_view text, std::size_t offset, const ParseOptions& opts, int depth,
                         const std::function<void(Value&&, ParseOptions::Span)>& take);
// One value after white space at the start of `text`, nested as at `depth`;
// `end` receives where it stops in `text`.
Value parse_value_prefix(std::string_view text, std::size_t offset, const ParseOptions& opts, int depth,
                         std::size_t& end);

}  // namespace quorvel::json::detail
