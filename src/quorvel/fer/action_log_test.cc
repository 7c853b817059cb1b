// Action-event records: timestamps, the one-line form, --meta, tail choice.
#include "quorvel/fer/action_log.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel::fer {
namespace {

using namespace std::chrono;

TEST(ActionLog, TimestampsInUtcWithMicrosecondsAndNoFractionWhenZero) {
  // A whole-second base, so each fraction comes only from the offsets added below.
  const sys_time<microseconds> base = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;
  const struct {
    system_clock::time_point t;
    const char* expected;
  } cases[] = {
      {base, "2026-01-02T03:04:05+00:00"},
      {base + 123us, "2026-01-02T03:04:05.000123+00:00"},
      {base + 999ns, "2026-01-02T03:04:05+00:00"},  // below a microsecond: no fraction
      {base - 1us, "2026-01-02T03:04:04.999999+00:00"},
      {sys_days{1970y / 1 / 1} - 1us, "1969-12-31T23:59:59.999999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.t), c.expected);
}

TEST(ActionLog, RecordIsOneAsciiLineWithSpacedSeparators) {
  // Keys are given as b then a; the expected output keeps that order, so objects keep insertion
  // order rather than sorting.
  json::Object meta{{"b", json::Value(json::Array{1, 2.5, nullptr})}, {"a", json::Object{}}};
  EXPECT_EQ(format_action_event("T", "k/\x7f\x01\b\f", "\xc3\xa9\xf0\x9f\x98\x80\t\"\\", meta),
            "{\"timestamp\": \"T\", \"kind\": \"k/\\u007f\\u0001\\b\\f\", "
            "\"summary\": \"\\u00e9\\ud83d\\ude00\\t\\\"\\\\\", "
            "\"meta\": {\"b\": [1, 2.5, null], \"a\": {}}}\n");
}

TEST(ActionLog, MetaMustBeOneJsonObject) {
  json::Object meta;
  std::string reason;
  ASSERT_TRUE(parse_meta("", meta, reason));
  EXPECT_TRUE(meta.empty());
  // A repeated key keeps its first place and its last value.
  ASSERT_TRUE(parse_meta("{\"x\": 1, \"y\": 2, \"x\": 3}", meta, reason));
  EXPECT_EQ(json::dumps(json::Value(meta), json::Style::OneLine), "{\"x\": 3, \"y\": 2}");

  for (const char* not_object : {"null", "[]", "\"t\"", "1", "false"}) {
    EXPECT_FALSE(parse_meta(not_object, meta, reason)) << not_object;
    EXPECT_EQ(reason, "meta must be a JSON object");
  }
  // Blank text, an unclosed object, two values and single quotes are parser errors, so the reason
  // is the parser's message, not the object rule.
  for (const char* bad : {" ", "{", "{} {}", "{'a': 1}"}) {
    reason.clear();
    EXPECT_FALSE(parse_meta(bad, meta, reason)) << bad;
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason, "meta must be a JSON object");
  }
}

TEST(ActionLog, TailKeepsTheLastNOrAllButTheFirstK) {
  const json::Array rows{1, 2, 3, 4, 5};
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t limit;
    json::Array expected;
  } cases[] = {
      {2, {4, 5}},          {5, {1, 2, 3, 4, 5}}, {9, {1, 2, 3, 4, 5}},
      {0, {1, 2, 3, 4, 5}},  // zero means all, not none
      {-2, {3, 4, 5}},      {-5, {}},             {-9, {}},
      {kMax, {1, 2, 3, 4, 5}}, {kMin, {}},
  };
  // kMax takes the "fewer rows than limit" branch, and kMin the branch that avoids negating the
  // most negative value.
  for (const auto& c : cases) EXPECT_EQ(tail(rows, c.limit), c.expected) << c.limit;
}

}  // namespace
}  // namespace quorvel::fer
