// Action-event log: event formatting, appending and reading back.
#include "quorvel/fer/action_log.h"

#include <ctime>

#include "quorvel/common/jsonl.h"

namespace quorvel::fer {

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Integer microseconds since the epoch; duration_cast truncates sub-microsecond parts toward
  // zero.
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::int64_t secs = us / 1000000;
  std::int64_t frac = us % 1000000;
  // `%` truncates toward zero, so times before the epoch give a negative fraction; borrowing a
  // second fixes it, e.g. -1 µs becomes secs -1, frac 999999.
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  // gmtime_r fills the calendar fields in UTC.
  gmtime_r(&tt, &tm);
  char buf[64];
  if (frac == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(frac));
  }
  return buf;
}

bool parse_meta(const std::string& meta_text, json::Object& meta, std::string& reason) {
  // Resetting first leaves `meta` as an empty object on every return path, including refusals.
  meta = json::Object();
  if (meta_text.empty()) return true;
  json::Value v;
  try {
    v = json::parse(meta_text);
  } catch (const json::ParseError& e) {
    reason = e.what();
    return false;
  }
  if (!v.is_object()) {
    reason = "meta must be a JSON object";
    return false;
  }
  // Moves the parsed object out rather than copying it.
  meta = std::move(v.as_object());
  return true;
}

std::string format_action_event(const std::string& timestamp, const std::string& kind,
                                 const std::string& summary, const json::Object& meta) {
  json::Object event;
  event.set("timestamp", timestamp);
  event.set("kind", kind);
  event.set("summary", summary);
  event.set("meta", meta);
  // One-line style plus the trailing "\n" keeps each event on a single log line.
  std::string line = json::dumps(json::Value(std::move(event)), json::Style::OneLine);
  line += '\n';
  return line;
}

json::Array tail(json::Array rows, std::int64_t limit) {
  const auto n = static_cast<std::int64_t>(rows.size());
  std::int64_t start;
  // With 5 rows: limit 2 gives start 3, limit 9 gives 0, limit -2 gives 2, limit -9 gives 5, which
  // is empty.
  if (limit > 0) start = limit >= n ? 0 : n - limit;
  else if (limit == 0) start = 0;
  else start = limit <= -n ? n : -limit;  // never negates the most negative limit
  // Returns the whole array unchanged when nothing is dropped, skipping the rebuild.
  if (start == 0) return rows;
  return json::Array(std::make_move_iterator(rows.begin() + start),
                     std::make_move_iterator(rows.end()));
}

json::Array read_action_events(const std::filesystem::path& log, std::int64_t limit) {
  // The records from jsonl::read_objects are cut by the same rule as any other reader.
  return tail(jsonl::read_objects(log), limit);
}

}  // namespace quorvel::fer
