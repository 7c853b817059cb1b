// The action-event log: `fer action log` appends one event per line and
// `fer prime` shows the latest ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// UTC time as YYYY-MM-DDTHH:MM:SS.ffffff+00:00 (the fraction left out when
// the microseconds are exactly 0).
std::string format_timestamp(std::chrono::system_clock::time_point t);

// Parses the --meta text: empty text gives {}. On refusal returns false and
// sets `reason` ("meta must be a JSON object" or the parser's message).
bool parse_meta(const std::string& meta_text, json::Object& meta, std::string& reason);

// The serialised event line (with its final "\n").
std::string format_action_event(const std::string& timestamp, const std::string& kind,
                                 const std::string& summary, const json::Object& meta);

// The tail of the log's records chosen by `limit`: n > 0 the last n, 0 all,
// -k all but the first k. Records that are not JSON objects are skipped.
json::Array read_action_events(const std::filesystem::path& log, std::int64_t limit = 8);

// The tail selection shared by the readers: `limit` n > 0 keeps the last n
// rows (all when there are fewer), 0 keeps all, -k drops the first k.
json::Array tail(json::Array rows, std::int64_t limit);

}  // namespace quorvel::fer
