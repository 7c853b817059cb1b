// Writer pieces shared by the one-shot writer and StreamWriter, so both
// write scalars and indentation identically. Private to the JSON layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorvel/common/json.h"

namespace quorvel::json::detail {

void write_int(std::string& out, std::int64_t i);
// A newline and two spaces per level.
void newline_indent(std::string& out, std::size_t depth);
// null, booleans, numbers and strings as dumps() writes them; containers
// write nothing.
void write_scalar(std::string& out, const Value& v);

}  // namespace quorvel::json::detail
