// Attention scoring: time coercion, weights and decay at their boundaries,
// which actions are skipped, and the streamed log against the document.
#include "quorvel/revertward/attention.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/selection_testing_internal.h"
#include "quorvel/revertward/testing_internal.h"
#include "quorvel/revertward/texts.h"
#include "support/testing.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;
using ::quorvel::testing::MemFile;

// Shorthand so that the case tables below read as plain JSON texts.
json::Value parse(std::string_view s) { return json::parse(s); }

// Each JSON text is parsed, then coerced. Empty values of every type give 0 before any type check,
// so "[]" and "{}" count as time 0, while "[1]" and a non-empty object skip the action. Fractions
// truncate toward zero: "1.9" gives 1 and "-1.9" gives -1, not -2.
TEST(ActionTime, CoercesNumbersTextsAndEmptyValues) {
  using T = std::optional<std::int64_t>;
  // The two 19-digit texts are the exact ends of the signed 64-bit range and convert. One past the
  // top, "9223372036854775808", is skipped, as is the number 1e300.
  const std::pair<const char*, T> cases[] = {
      {"null", 0}, {"false", 0}, {"0", 0}, {"0.0", 0}, {"\"\"", 0}, {"[]", 0}, {"{}", 0},
      {"true", 1}, {"17", 17}, {"-5", -5}, {"1.9", 1}, {"-1.9", -1},
      {"\"  42 \"", 42}, {"\"+7\"", 7}, {"\"-7\"", -7}, {"\"1_700\"", 1700},
      {"\"\\u0661\\u0662\"", 12},            // Arabic-Indic digits
      {"\"\\u00a012\\u3000\"", 12},          // Unicode white space around
      {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
      {"\"9223372036854775807\"", std::numeric_limits<std::int64_t>::max()},
      {"\"1e3\"", std::nullopt}, {"\"1__0\"", std::nullopt}, {"\"_1\"", std::nullopt},
      {"\"1_\"", std::nullopt}, {"\"+\"", std::nullopt}, {"\" \"", std::nullopt},
      {"\"- 1\"", std::nullopt}, {"\"0x10\"", std::nullopt}, {"\"\\u00b2\"", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt}, {"1e300", std::nullopt},
      {"NaN", std::nullopt}, {"-Infinity", std::nullopt}, {"[1]", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
  };
  for (const auto& [json_text, expected] : cases) {
    const json::Value v = parse(json_text);
    // The JSON text is streamed after a failure, so the failing case can be told apart.
    EXPECT_EQ(action_time(&v), expected) << json_text;
  }
  // A missing time, passed as a null pointer, gives 0 like an empty value.
  EXPECT_EQ(action_time(nullptr), 0);
}

// One wanted record, listed in the order entries() should hold them.
struct Expected {
  const char* path;
  double score;
  std::int64_t reads, edits, last_ts;
};

void expect_records(const Attention& a, const std::vector<Expected>& want, const std::string& label) {
  // Asserted rather than expected, so the indexed loop below never reads past the end of either
  // list.
  ASSERT_EQ(a.entries().size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& [path, rec] = a.entries()[i];
    EXPECT_EQ(path, want[i].path) << label;
    EXPECT_EQ(rec.score, want[i].score) << label << " " << path;  // exact: the 4.0 boundary depends on it
    EXPECT_EQ(rec.reads, want[i].reads) << label << " " << path;
    EXPECT_EQ(rec.edits, want[i].edits) << label << " " << path;
    EXPECT_EQ(rec.last_ts, want[i].last_ts) << label << " " << path;
  }
}

// Builds one action stamped `age` seconds before kNow; a negative age stamps it in the future.
std::string action(const char* kind, std::int64_t age, const char* file = "a") {
  return std::string("{\"kind\": \"") + kind + "\", \"ts\": " + std::to_string(kNow - age) +
         ", \"payload\": {\"file\": \"" + file + "\"}}";
}

// A score is the kind's weight times 2 to the power of minus age over 3600. A register_edit one
// hour old gives 8 × 0.5 = 4.0, exactly the inclusive at-risk score. One second older gives 8 ×
// 2^(-3601/3600), which must fall below it.
TEST(ScoreActions, WeightsDecayAndBoundaries) {
  struct Case {
    const char* label;
    std::vector<std::string> actions;
    std::vector<Expected> records;
  };
  // edit_observation weighs 5; half an hour of age takes it to 5 × 2^-0.5, about 3.54.
  const double half_hour = 5 * std::pow(2.0, -0.5);
  const double just_under = 8 * std::pow(2.0, -3601 / 3600.0);
  // The future read keeps its full weight of 2.0 rather than growing. A missing time means time 0,
  // so old that the weight decays to exactly 0.0, yet the read still counts. A negative time
  // leaves last_ts at 0. "b" and "./b" get separate records, in first-seen order.
  const Case cases[] = {
      {"two reads now", {action("read", 0), action("read", 0)}, {{"a", 4.0, 2, 0, kNow}}},
      {"one edit an hour old", {action("register_edit", 3600)}, {{"a", 4.0, 0, 1, kNow - 3600}}},
      {"one edit a second older", {action("register_edit", 3601)}, {{"a", just_under, 0, 1, kNow - 3601}}},
      {"half an hour", {action("edit_observation", 1800)}, {{"a", half_hour, 0, 1, kNow - 1800}}},
      {"cache hits", {action("read_cache_hit", 0), action("read_cache_hit", 0), action("read_cache_hit", 0)},
       {{"a", 3.0, 3, 0, kNow}}},
      {"future action", {action("read", -500)}, {{"a", 2.0, 1, 0, kNow + 500}}},
      {"no time", {R"({"kind": "read", "payload": {"file": "a"}})"}, {{"a", 0.0, 1, 0, 0}}},
      {"before the epoch", {R"({"kind": "read", "ts": -10, "payload": {"file": "a"}})"}, {{"a", 0.0, 1, 0, 0}}},
      {"first-seen order and spellings",
       {action("read", 0, "b"), action("read", 0, "./b"), action("register_edit", 0, "a"), action("read", 0, "b")},
       {{"b", 4.0, 2, 0, kNow}, {"./b", 2.0, 1, 0, kNow}, {"a", 8.0, 0, 1, kNow}}},
      {"skipped actions",
       {action("write", 0), action("Read", 0), R"({"kind": ["read"], "payload": {"file": "a"}})",
        R"({"kind": "read", "payload": {"path": "a"}})", R"({"kind": "read", "payload": {"file": ""}})",
        R"({"kind": "read", "payload": {"file": 7}})", R"({"kind": "read", "payload": ["a"]})",
        R"({"kind": "read", "payload": null})", R"({"kind": "read", "ts": "soon", "payload": {"file": "a"}})",
        R"("read")", "[]", "null"},
       {}},
  };
  for (const Case& c : cases) {
    // Wraps the case's actions, comma-separated, into one log document.
    std::string doc = "{\"actions\": [";
    for (std::size_t i = 0; i < c.actions.size(); ++i) doc += (i ? ", " : "") + c.actions[i];
    doc += "]}";
    expect_records(score_actions(parse(doc), kNow), c.records, c.label);
  }
  // Guards the boundary case itself: if just_under rounded up to 4.0, the case above would no
  // longer test the edge.
  EXPECT_LT(just_under, 4.0);
  // An absent, non-array or empty actions member yields an empty table rather than a failure.
  for (const char* doc : {"{}", R"({"actions": {}})", R"({"actions": "x"})", R"({"actions": []})"}) {
    EXPECT_TRUE(score_actions(parse(doc), kNow).entries().empty()) << doc;
  }
}

// The records as one comparable text: scores bit for bit, since the 4.0
// boundary depends on every rounding.
std::string records_text(const std::optional<Attention>& a) {
  // A refused log prints as a word that no record list can equal, so a refusal matches only
  // another refusal.
  if (!a) return "unusable";
  std::string out;
  for (const auto& [path, rec] : a->entries()) {
    // Copies the score's bit pattern, because std::to_string of a double keeps six decimals and
    // would hide a last-bit rounding difference or a negative zero.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rec.score, sizeof bits);
    out += path + " " + std::to_string(bits) + " " + std::to_string(rec.reads) + " " +
           std::to_string(rec.edits) + " " + std::to_string(rec.last_ts) + "\n";
  }
  return out;
}

// Scores the log through a file descriptor with the given window, so the stream path is compared
// as well as the in-memory one.
std::optional<Attention> by_stream(std::string_view text, std::size_t window) {
  const MemFile file(text);
  json::EventReader in(file.fd(), "log", window);
  std::optional<Attention> a = score_log(in, kNow);
  return a;
}

// Logs whose members come in every order, repeated, of every type, and
// with faults after the actions: the stream must count exactly what the
// document holds, and refuse exactly what the document reader refuses.
TEST(ScoreLog, MatchesTheDocumentReaderOnOddAndMutatedLogs) {
  // Repeated keys resolve to the last one, so the first log counts only "b" and the second counts
  // nothing. Nested "actions" members are ignored. The last logs are spoiled after their actions:
  // by a bad literal, a second value, a stray byte or a top-level array. The exception is the one
  // ending in white space, which stays usable.
  const std::string logs[] = {
      R"({"actions": [{"kind": "read", "ts": 1700000000, "payload": {"file": "a"}}],
          "actions": [{"kind": "read", "ts": 1699999000, "payload": {"file": "b"}}]})",
      R"({"actions": [{"kind": "read", "payload": {"file": "a"}}], "actions": 5})",
      R"({"actions": [], "actions": [{"kind": "read", "payload": {"file": "a"}}], "meta": {"actions": []}})",
      R"({"x": {"actions": [{"kind": "read", "payload": {"file": "n"}}]},
          "actions": [{"ts": 1699990000, "payload": {"file": "a"}, "kind": "register_edit"}]})",
      R"({"actions": [{"kind": "read", "kind": "write", "payload": {"file": "a"}},
                      {"kind": "write", "kind": "read", "payload": {"file": "b"}}]})",
      R"({"actions": [{"kind": "read", "payload": {"file": "a"}, "payload": {}},
                      {"kind": "read", "payload": 7, "payload": {"file": "b"}}]})",
      R"({"actions": [{"kind": "read", "payload": {"file": "a", "file": ""}},
                      {"kind": "read", "payload": {"file": 1, "file": "c"}}]})",
      R"({"actions": [{"kind": "read", "ts": 1700000000, "ts": "soon", "payload": {"file": "a"}},
                      {"kind": "read", "ts": "soon", "ts": 1699999000, "payload": {"file": "b"}}]})",
      R"({"actions": [{"kind": "read", "ts": [], "payload": {"file": "a"}},
                      {"kind": "read", "ts": {}, "payload": {"file": "b"}},
                      {"kind": "read", "ts": [0], "payload": {"file": "c"}},
                      {"kind": "read", "ts": {"a": []}, "payload": {"file": "d"}}]})",
      R"({"actions": [{"kind": "read", "ts": " 1699999999 ", "payload": {"file": "a"}},
                      {"kind": "read", "ts": "1e3", "payload": {"file": "b"}},
                      {"kind": "read", "ts": 1699999999.9, "payload": {"file": "c"}},
                      {"kind": "read", "ts": true, "payload": {"file": "d"}},
                      {"kind": "read", "ts": false, "payload": {"file": "e"}},
                      {"kind": "read", "ts": null, "payload": {"file": "f"}},
                      {"kind": "read", "ts": 1e300, "payload": {"file": "g"}},
                      {"kind": "read", "ts": 99999999999999999999, "payload": {"file": "h"}},
                      {"kind": "read", "ts": NaN, "payload": {"file": "i"}},
                      {"kind": "read", "ts": -0.0, "payload": {"file": "j"}},
                      {"kind": "read", "ts": "\u0031\u0037", "payload": {"file": "k"}}]})",
      // Whole numbers of 18 and 19 digits, either side of the 64-bit range.
      R"({"actions": [{"kind": "read", "ts": 999999999999999999, "payload": {"file": "a"}},
                      {"kind": "read", "ts": -999999999999999999, "payload": {"file": "b"}},
                      {"kind": "read", "ts": 1000000000000000000, "payload": {"file": "c"}},
                      {"kind": "read", "ts": 9223372036854775807, "payload": {"file": "d"}},
                      {"kind": "read", "ts": -9223372036854775808, "payload": {"file": "e"}},
                      {"kind": "read", "ts": 9223372036854775808, "payload": {"file": "f"}},
                      {"kind": "read", "ts": -9223372036854775809, "payload": {"file": "g"}},
                      {"kind": "read", "ts": 9999999999999999999, "payload": {"file": "h"}},
                      {"kind": "read", "ts": -9999999999999999999, "payload": {"file": "i"}}]})",
      R"({"actions": [{"kind": "r\u0065ad", "payload": {"f\u0069le": "\u00e9/\ud800", "tool": [1, {"file": "x"}]}},
                      {"kind": "read", "payload": {"file": "\u00e9/\ufffd"}},
                      "read", [], null, 3, [{"kind": "read", "payload": {"file": "n"}}]]})",
      R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "a"}}], "tail": [1, 2, tru]})",
      R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "a"}}]} {})",
      std::string(R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "a"}}]})") + "\xff",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one log ending in a newline
      R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "a"}}]} )" "\n",
      R"([{"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "a"}}]}])",
  };
  for (const std::string& log : logs) {
    // The whole-document result is the reference. The in-memory reader and the file stream with a
    // 16-byte window must print the same text.
    const std::string want = records_text(by_document(log));
    json::EventReader in_memory(log);
    EXPECT_EQ(records_text(score_log(in_memory, kNow)), want) << log;
    EXPECT_EQ(records_text(by_stream(log, 16)), want) << log;
  }
  // The same logs damaged at random.
  const char* const splices[] = {"\xff", "{", "}", "[", "]", "\"", ",", ":", "null", "-", "1e999", "\\u0000",
                                 "\\ud800", "\"actions\": ", "\"kind\": \"read\"", "{}", "[]", " "};
  // A fixed seed makes the 4000 damaged logs identical on every run, so a failure reproduces.
  std::mt19937 rng(77);
  int usable = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string s = logs[rng() % std::size(logs)];
    // Each log gets one to three edits: a splice inserted, one to six bytes erased, or the text
    // cut off.
    for (int n = 1 + int(rng() % 3); n > 0; --n) {
      // The position may equal the size, so a splice can land after the last byte.
      const std::size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(pos, splices[rng() % std::size(splices)]); break;
        case 1: s.erase(pos, 1 + rng() % 6); break;
        case 2: s.resize(pos); break;
      }
    }
    const std::string want = records_text(by_document(s));
    // Counts the damaged logs that still parse; the total is checked at the end.
    usable += want != "unusable";
    json::EventReader in_memory(s);
    // Asserts stop at the first mismatch and print the damaged log.
    ASSERT_EQ(records_text(score_log(in_memory, kNow)), want) << s;
    // Windows from 16 to 31 bytes move the places where tokens are split across reads.
    ASSERT_EQ(records_text(by_stream(s, 16 + rng() % 16)), want) << s;
  }
  EXPECT_GT(usable, 250);  // the damage leaves many logs readable, so the counting is compared too
}

// Texts that differ only in a lone surrogate escape are different files:
// each keeps its own record, read whole or as a stream.
TEST(ScoreLog, TextsThatDifferOnlyInALoneSurrogateKeepTheirOwnRecords) {
  const std::string log = R"({"actions": [
      {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\ud800.py"}},
      {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\udc80.py"}},
      {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\ufffd.py"}},
      {"kind": "read", "ts": 1700000000, "payload": {"file": "src/\udc80.py"}}]})";
  // The wanted table is built with at(), in first-seen order, with one edit each. Every entry is
  // stamped at kNow, so the undecayed scores match the log's timestamps.
  Attention records;
  for (const auto& [file, score, reads] : {std::tuple<const char*, double, std::int64_t>{"src/\xED\xA0\x80.py", 8.0, 0},
                                           {"src/\xED\xB2\x80.py", 10.0, 1},
                                           {"src/\xEF\xBF\xBD.py", 8.0, 0}}) {
    records.at(file) = {score, reads, 1, kNow};
  }
  const std::string want = records_text(records);
  EXPECT_EQ(records_text(by_document(log)), want);
  json::EventReader in_memory(log);
  EXPECT_EQ(records_text(score_log(in_memory, kNow)), want);
  EXPECT_EQ(records_text(by_stream(log, 16)), want);
}

// Refused files are remembered up to a bound, past which they are asked
// about again: what a log of a million names costs in memory stays fixed.
TEST(AttentionTable, RemembersRefusedFilesUpToABound) {
  Attention a;
  // Counts how often the refusing predicate is asked.
  std::size_t asked = 0;
  const auto refuse = [&asked](std::string_view) {
    ++asked;
    return false;
  };
  const auto keep = [](std::string_view) { return true; };
  constexpr std::size_t kTried = 200000;  // far past the bound
  std::size_t n = 0;
  // The loop runs while each new name was asked exactly once, because the repeat lookup finds it
  // remembered. Past the bound, both lookups ask, asked runs ahead of n, and the loop stops. n is
  // left as the number of names tried.
  for (; asked == n && n < kTried; ++n) {
    ASSERT_EQ(a.at_if("refused/" + std::to_string(n), refuse), nullptr);
    ASSERT_EQ(a.at_if("refused/" + std::to_string(n), refuse), nullptr);  // asked again only past the bound
  }
  // Keeping n below 2^20 / 32 = 32768 demands that each remembered name be charged over 32 bytes
  // of the budget on average.
  EXPECT_GT(n, 5000u);  // thousands were remembered, but not without end
  EXPECT_LT(n, Attention::kRefusedBytes / 32);
  // The earliest refusal is not evicted by the bound: asked stays at n + 1, its count when the
  // loop ended.
  EXPECT_EQ(a.at_if("refused/0", refuse), nullptr);
  EXPECT_EQ(asked, n + 1);  // still remembered
  // Once a path is kept, it is not asked about again: the refusing predicate now gets back the
  // existing record. The refused names added no entries, so this is the only one.
  ASSERT_NE(a.at_if("kept", keep), nullptr);
  EXPECT_EQ(a.at_if("kept", refuse), &a.entries().back().record);
  EXPECT_EQ(a.entries().size(), 1u);
}

// A long file text is judged once per action while the reader holds it:
// refused, it gets no record and no place among the remembered names
// (which it would outgrow); kept, it counts as any other, and an action
// that is skipped makes no record whatever its text.
TEST(ScoreLog, LongFileTextsAreJudgedOnceAndKeptOnlyWhenTaken) {
  // Each text is 200002 bytes, far longer than the 64-byte window used below.
  const std::string refused_text = "a/" + std::string(200000, 'r');
  const std::string kept_text = "k/" + std::string(200000, 'k');
  // The actions, in order: a refused read. A skipped kind "nope" naming the kept text before its
  // kind appears. A counted read of the kept text. A refused edit. A read whose repeated payload
  // ends as 3, so it is skipped.
  const std::string log = "{\"actions\": [{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"" + refused_text +
                          "\"}}, {\"payload\": {\"file\": \"" + kept_text + "\"}, \"kind\": \"nope\"}, "
                          "{\"payload\": {\"file\": \"" + kept_text + "\"}, \"kind\": \"read\"}, "
                          "{\"kind\": \"register_edit\", \"payload\": {\"file\": \"" + refused_text + "\"}}, "
                          "{\"kind\": \"read\", \"payload\": {\"file\": \"" + kept_text + "\"}, \"payload\": 3}]}";
  std::size_t asked_refused = 0, asked_kept = 0;
  const auto keep = [&](std::string_view file) {
    if (file == refused_text) ++asked_refused;
    if (file == kept_text) ++asked_kept;
    return file == kept_text;
  };
  // Runs once with a 64-byte window and once with the reader's default window.
  for (std::size_t window : {std::size_t{64}, json::EventReader::kWindow}) {
    asked_refused = asked_kept = 0;
    const MemFile file(log);
    json::EventReader in(file.fd(), "log", window);
    const std::optional<Attention> a = score_log(in, kNow, keep);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->entries().size(), 1u);
    EXPECT_EQ(a->entries()[0].path, kept_text);
    // Only the third action adds a read; the fifth, whose last payload is 3, adds none, and keep
    // is not asked a third time.
    EXPECT_EQ(a->entries()[0].record.reads, 1);
    EXPECT_EQ(asked_refused, 2u);  // each action that names it: too long to remember
    EXPECT_EQ(asked_kept, 2u);     // the skipped action's, and the counted one's
  }
  // A bare table: a text as long as the whole refused budget is refused and never remembered, so
  // contains() stays false for it.
  Attention table;
  std::size_t asked = 0;
  const auto refuse = [&asked](std::string_view) { return ++asked, false; };
  const std::string too_long(Attention::kRefusedBytes, 'x');
  EXPECT_EQ(table.at_if(too_long, refuse), nullptr);
  EXPECT_FALSE(table.contains(too_long));
}

}  // namespace
}  // namespace quorvel::revertward

