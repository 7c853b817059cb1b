// Writer pieces shared by the one-shot writer and StreamWriter, so both
// write scalars and indentation identically, and the file reader with a
// window of a chosen size. Private to the JSON layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace quorvel::json::detail
