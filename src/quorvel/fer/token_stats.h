// Token-usage statistics over token_usage.jsonl, a log written by a
// component outside the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// A record's "total_tokens" as an integer the way int() reads it: integers,
// booleans, floats truncated toward zero, and text holding a whole decimal
// number (Unicode digits, sign, single underscores between digits). Nothing
// for values that cannot be converted or do not fit in 64 bits.
std::optional<std::int64_t> token_count(const json::Value& v);

// The text under which a record's "mode" is summed.
std::string mode_text(const json::Value* mode);

// The summary payload: event_count, total_tokens, by_mode, recent. Records
// that are not objects, or whose count cannot be converted, are skipped like
// lines that do not parse; sums beyond the 64-bit range are clamped to it.
// Throws std::runtime_error when the log exists but cannot be read or is not
// valid UTF-8.
json::Object token_stats(const std::filesystem::path& log);

// The plain-text report of a payload.
std::string format_token_stats(const json::Object& payload);

}  // namespace quorvel::fer
