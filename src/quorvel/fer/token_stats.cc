// Token-usage statistics: reading, converting and summing the usage records.
#include "quorvel/fer/token_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "quorvel/common/text.h"
#include "quorvel/fer/action_log.h"
#include "quorvel/fer/display.h"
#include "quorvel/common/jsonl.h"

namespace quorvel::fer {
namespace {

constexpr std::size_t kRecent = 20;

// Value of a Unicode decimal digit (any script), or -1.
int digit_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return int(cp - '0');
  if (cp < 0x80 || !text::is_decimal(cp)) return -1;
  return u_charDigitValue(static_cast<UChar32>(cp));
}

std::optional<std::int64_t> parse_int_text(std::string_view s) {
  s = text::strip(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number so INT64_MIN is representable.
  std::int64_t acc = 0;
  bool prev_digit = false;
  std::size_t pos = 0;
  int digits = 0;
  while (pos < s.size()) {
    const char32_t cp = text::next_cp(s, pos);
    if (cp == '_') {
      if (!prev_digit || pos >= s.size()) return std::nullopt;
      prev_digit = false;
      continue;
    }
    const int d = digit_value(cp);
    if (d < 0) return std::nullopt;
    if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
    prev_digit = true;
    ++digits;
  }
  if (!prev_digit || digits == 0) return std::nullopt;
  if (negative) return acc;
  if (acc == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -acc;
}

// Sums are kept wider than any count so that adding up never overflows;
// only the finished sum is clamped to 64 bits. Clamping at every step would
// make the result depend on the order of the records (max, +1, -5 would give
// max - 5 instead of max - 4).
using WideSum = __int128;

std::int64_t clamp64(WideSum v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::int64_t> token_count(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int: return v.as_int();
    case json::Kind::Bool: return v.as_bool() ? 1 : 0;
    case json::Kind::Float: {
      const double d = std::trunc(v.as_double());
      if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(d);
    }
    case json::Kind::String: return parse_int_text(v.as_string());
    default: return std::nullopt;
  }
}

std::string mode_text(const json::Value* mode) {
  if (mode == nullptr) return "unknown";
  return display(mode);
}

json::Object token_stats(const std::filesystem::path& log) {
  json::Array events;
  WideSum total = 0;
  // Modes in first-occurrence order with their sums.
  std::vector<std::pair<std::string, WideSum>> modes;
  std::unordered_map<std::string, std::size_t> mode_slot;
  for (auto& ev : jsonl::read_objects(log)) {
    const json::Value* raw = ev.get("total_tokens");
    std::optional<std::int64_t> t = raw == nullptr ? std::optional<std::int64_t>(0) : token_count(*raw);
    // A count that cannot be read makes the record unusable; skip it like a
    // line that does not parse rather than abandoning the whole report.
    if (!t) continue;
    total += *t;
    std::string mode = mode_text(ev.get("mode"));
    auto [it, added] = mode_slot.try_emplace(mode, modes.size());
    if (added) modes.emplace_back(std::move(mode), 0);
    modes[it->second].second += *t;
    events.push_back(std::move(ev));
  }
  json::Object by_mode;
  by_mode.reserve(modes.size());
  for (auto& [mode, sum] : modes) by_mode.set(std::move(mode), json::Value(clamp64(sum)));
  json::Object payload;
  payload.set("event_count", json::Value(static_cast<std::int64_t>(events.size())));
  payload.set("total_tokens", json::Value(clamp64(total)));
  payload.set("by_mode", json::Value(std::move(by_mode)));
  payload.set("recent", json::Value(tail(std::move(events), kRecent)));
  return payload;
}

std::string format_token_stats(const json::Object& payload) {
  std::string out;
  out += "Events: " + std::to_string(payload.at("event_count").as_int()) + "\n";
  out += "Total tokens: " + std::to_string(payload.at("total_tokens").as_int()) + "\n";
  std::vector<const json::Object::Item*> modes;
  for (const auto& item : payload.at("by_mode").as_object()) modes.push_back(&item);
  // Byte order of UTF-8 text is code-point order.
  std::sort(modes.begin(), modes.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* m : modes) {
    out += "- " + m->first + ": " + std::to_string(m->second.as_int()) + "\n";
  }
  return out;
}

}  // namespace quorvel::fer
