// Token counts, mode texts and the summary over a token-usage log.
#include "quorvel/fer/token_stats.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <limits>

namespace quorvel::fer {
namespace {

namespace fs = std::filesystem;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Each case parses a JSON literal and checks token_count on it. Floats truncate toward zero, so
// -3.7 gives -3 and -0.5 gives 0. Strings are stripped of Unicode white space and may use any
// script's decimal digits, with single underscores only between digits. kMax and kMin are the
// edges that must still convert; one past either edge is refused.
TEST(TokenStats, CountsConvertLikeIntOrAreRefused) {
  const struct {
    const char* json;  // the value of "total_tokens"
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"42", 42},
      {"true", 1},
      {"false", 0},
      {"12.9", 12},
      {"-3.7", -3},
      {"1e3", 1000},
      {"-0.5", 0},
      {"\" -7 \"", -7},
      {"\"+5\"", 5},
      {"\"1_000\"", 1000},
      {"\"\\u0661\\u0662\"", 12},       // Arabic-Indic digits
      {"\"\\uff11_\\uff12\"", 12},      // full-width digits with an underscore
      {"\"\\u00a0 8\\u3000\"", 8},      // Unicode white space around
      {"\"9223372036854775807\"", kMax},
      {"\"-9223372036854775808\"", kMin},
      {"9223372036854775807", kMax},
      // Refused: not a whole number, or beyond 64 bits.
      {"\"12.5\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\" \"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"\"1__0\"", std::nullopt},
      {"\"_1\"", std::nullopt},
      {"\"1_\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"\\u00b2\"", std::nullopt},  // superscript two is a digit but not decimal
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
      {"NaN", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e300", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt},
      {"\"-9223372036854775809\"", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  // Streaming c.json into the assertion names the failing literal in the test output, since every
  // case shares this one line.
  for (const auto& c : cases) EXPECT_EQ(token_count(json::parse(c.json)), c.expected) << c.json;
}

// A missing mode is summed under "unknown". Other values render with None/True/False,
// single-quoted strings inside containers, and two-digit exponents such as 1e-05, so any non-text
// mode still gets a stable key.
TEST(TokenStats, ModeTextOfValuesThatAreNotText) {
  EXPECT_EQ(mode_text(nullptr), "unknown");
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {"\"pack\"", "pack"},
      {"\"\"", ""},
      {"null", "None"},
      {"true", "True"},
      {"false", "False"},
      {"3", "3"},
      {"-12", "-12"},
      {"2.0", "2.0"},
      {"0.0001", "0.0001"},
      {"1e-5", "1e-05"},
      {"1e16", "1e+16"},
      {"123456789012345.6", "123456789012345.6"},
      {"-0.0", "-0.0"},
      {"NaN", "nan"},
      {"-Infinity", "-inf"},
      {"[\"a\", 1]", "['a', 1]"},
      {"{\"k\": true}", "{'k': True}"},
      {"[null, [], {}, 1.5, {\"x\": [\"y\"]}]", "[None, [], {}, 1.5, {'x': ['y']}]"},
  };
  for (const auto& c : cases) {
    const json::Value v = json::parse(c.json);
    EXPECT_EQ(mode_text(&v), c.expected) << c.json;
  }
}

// write replaces token_usage.jsonl in a fresh temporary directory, so one test can call
// token_stats several times on new contents. Binary mode keeps the bytes exactly as given.
class TokenLog : public ::testing::Test {
 protected:
  fs::path write(const std::string& text) {
    fs::path p = dir_ / "token_usage.jsonl";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  quorvel::testing::TempDir tmp_;
  // dir_ is declared after tmp_ so that tmp_ is already constructed when its path is read;
  // swapping the two declarations would read an unconstructed TempDir.
  fs::path dir_ = tmp_.path();
};

// Sums are kept in 128 bits, so max + 1 - 5 gives exactly max - 4; clamping at each step would
// give max - 5. In the second log, mode a reaches 2*max and clamps to kMax, mode b reaches 3*min
// and clamps to kMin. The total, 2*(2^63 - 1) - 3*2^63 = -2^63 - 2, also clamps to kMin.
TEST_F(TokenLog, SumsStayExactWhileTheyFitAndClampBeyond) {
  // The running sum passes the 64-bit maximum and comes back: the answer is
  // still exact, whatever the order of the records.
  json::Object p = token_stats(write(
      "{\"total_tokens\": 9223372036854775807, \"mode\": \"a\"}\n"
      "{\"total_tokens\": 1, \"mode\": \"a\"}\n"
      "{\"total_tokens\": -5, \"mode\": \"a\"}\n"));
  EXPECT_EQ(p.at("total_tokens").as_int(), kMax - 4);
  EXPECT_EQ(p.at("by_mode").as_object().at("a").as_int(), kMax - 4);

  p = token_stats(write(
      "{\"total_tokens\": 9223372036854775807, \"mode\": \"a\"}\n"
      "{\"total_tokens\": 9223372036854775807, \"mode\": \"a\"}\n"
      "{\"total_tokens\": -9223372036854775808, \"mode\": \"b\"}\n"
      "{\"total_tokens\": -9223372036854775808, \"mode\": \"b\"}\n"
      "{\"total_tokens\": -9223372036854775808, \"mode\": \"b\"}\n"));
  EXPECT_EQ(p.at("total_tokens").as_int(), kMin);
  EXPECT_EQ(p.at("by_mode").as_object().at("a").as_int(), kMax);
  EXPECT_EQ(p.at("by_mode").as_object().at("b").as_int(), kMin);
  EXPECT_EQ(p.at("event_count").as_int(), 5);
}

// Each round adds one good record, one whose count cannot be read and one line that is not an
// object. Only the good records count: 25 events totalling 1 + ... + 25 = 325, and recent keeps
// records 6 through 25. Records with no mode print under "unknown".
TEST_F(TokenLog, RecentHoldsTheLastTwentyRecordsRead) {
  std::string log;
  for (int i = 1; i <= 25; ++i) {
    log += "{\"total_tokens\": " + std::to_string(i) + "}\n";
    log += "{\"total_tokens\": \"x\"}\n[" + std::to_string(i) + "]\n";  // both skipped
  }
  const json::Object p = token_stats(write(log));
  EXPECT_EQ(p.at("event_count").as_int(), 25);
  EXPECT_EQ(p.at("total_tokens").as_int(), 325);
  const json::Array& recent = p.at("recent").as_array();
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front(), json::parse("{\"total_tokens\": 6}"));
  EXPECT_EQ(recent.back(), json::parse("{\"total_tokens\": 25}"));
  EXPECT_EQ(format_token_stats(p), "Events: 25\nTotal tokens: 325\n- unknown: 325\n");
}

// Keys sort by bytes: "" first, "Prime" before "pa" (uppercase sorts lower), and "pa" before
// "pack" as its prefix. Then come U+00E9, U+FFFF and U+1F600, so UTF-8 byte order matches
// code-point order even beyond the BMP. The total is 28 = 1+2+3+4+0+5+6+7.
TEST_F(TokenLog, ModesPrintInCodePointOrder) {
  const json::Object p = token_stats(write(
      "{\"total_tokens\": 1, \"mode\": \"zeta\"}\n"
      "{\"total_tokens\": 2, \"mode\": \"pack\"}\n"
      "{\"total_tokens\": 3, \"mode\": \"\\u00e9\"}\n"
      "{\"total_tokens\": 4, \"mode\": \"Prime\"}\n"
      "{\"total_tokens\": 0, \"mode\": \"\"}\n"
      "{\"total_tokens\": 5, \"mode\": \"pa\"}\n"
      "{\"total_tokens\": 6, \"mode\": \"\\ud83d\\ude00\"}\n"
      "{\"total_tokens\": 7, \"mode\": \"\\uffff\"}\n"));
  EXPECT_EQ(format_token_stats(p),
            "Events: 8\nTotal tokens: 28\n- : 0\n- Prime: 4\n- pa: 5\n- pack: 2\n- zeta: 1\n"
            "- \xc3\xa9: 3\n- \xef\xbf\xbf: 7\n- \xf0\x9f\x98\x80: 6\n");
}

}  // namespace
}  // namespace quorvel::fer
