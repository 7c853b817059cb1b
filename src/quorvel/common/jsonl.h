// Reading the one-object-per-line logs that fer keeps or is handed: strict
// UTF-8, split at every line boundary, blank lines and lines that are not
// exactly one JSON object skipped.
#pragma once

#include <filesystem>

#include "quorvel/common/json.h"

namespace quorvel::jsonl {

// The records of the log at `path` in file order. A missing log gives an
// empty list. Throws std::runtime_error when the log exists but cannot be
// read or is not valid UTF-8. A line with a byte-order mark is not JSON.
json::Array read_objects(const std::filesystem::path& path);

}  // namespace quorvel::jsonl
