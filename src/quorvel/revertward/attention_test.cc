// Attention scoring: time coercion, weights and decay at their boundaries,
// which actions are skipped, the at-risk selection and the ranking.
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
#include "quorvel/revertward/testing_internal.h"
#include "quorvel/revertward/texts.h"
#include "support/testing.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;
using ::quorvel::testing::MemFile;

constexpr std::int64_t kNow = 1700000000;

json::Value parse(std::string_view s) { return json::parse(s); }

TEST(ActionTime, CoercesNumbersTextsAndEmptyValues) {
  using T = std::optional<std::int64_t>;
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
    EXPECT_EQ(action_time(&v), expected) << json_text;
  }
  EXPECT_EQ(action_time(nullptr), 0);
}

struct Expected {
  const char* path;
  double score;
  std::int64_t reads, edits, last_ts;
};

void expect_records(const Attention& a, const std::vector<Expected>& want, const std::string& label) {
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

std::string action(const char* kind, std::int64_t age, const char* file = "a") {
  return std::string("{\"kind\": \"") + kind + "\", \"ts\": " + std::to_string(kNow - age) +
         ", \"payload\": {\"file\": \"" + file + "\"}}";
}

TEST(ScoreActions, WeightsDecayAndBoundaries) {
  struct Case {
    const char* label;
    std::vector<std::string> actions;
    std::vector<Expected> records;
  };
  const double half_hour = 5 * std::pow(2.0, -0.5);
  const double just_under = 8 * std::pow(2.0, -3601 / 3600.0);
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
    std::string doc = "{\"actions\": [";
    for (std::size_t i = 0; i < c.actions.size(); ++i) doc += (i ? ", " : "") + c.actions[i];
    doc += "]}";
    expect_records(score_actions(parse(doc), kNow), c.records, c.label);
  }
  EXPECT_LT(just_under, 4.0);
  for (const char* doc : {"{}", R"({"actions": {}})", R"({"actions": "x"})", R"({"actions": []})"}) {
    EXPECT_TRUE(score_actions(parse(doc), kNow).entries().empty()) << doc;
  }
}

// The records as one comparable text: scores bit for bit, since the 4.0
// boundary depends on every rounding.
std::string records_text(const std::optional<Attention>& a) {
  if (!a) return "unusable";
  std::string out;
  for (const auto& [path, rec] : a->entries()) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rec.score, sizeof bits);
    out += path + " " + std::to_string(bits) + " " + std::to_string(rec.reads) + " " +
           std::to_string(rec.edits) + " " + std::to_string(rec.last_ts) + "\n";
  }
  return out;
}

// The log parsed whole as the hook parses it.
std::optional<Attention> by_document(std::string_view text) {
  try {
    const json::Value log = json::parse(text, document_options());
    if (!log.is_object()) return std::nullopt;
    return score_actions(log, kNow);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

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
    const std::string want = records_text(by_document(log));
    json::EventReader in_memory(log);
    EXPECT_EQ(records_text(score_log(in_memory, kNow)), want) << log;
    EXPECT_EQ(records_text(by_stream(log, 16)), want) << log;
  }
  // The same logs damaged at random.
  const char* const splices[] = {"\xff", "{", "}", "[", "]", "\"", ",", ":", "null", "-", "1e999", "\\u0000",
                                 "\\ud800", "\"actions\": ", "\"kind\": \"read\"", "{}", "[]", " "};
  std::mt19937 rng(77);
  int usable = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string s = logs[rng() % std::size(logs)];
    for (int n = 1 + int(rng() % 3); n > 0; --n) {
      const std::size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(pos, splices[rng() % std::size(splices)]); break;
        case 1: s.erase(pos, 1 + rng() % 6); break;
        case 2: s.resize(pos); break;
      }
    }
    const std::string want = records_text(by_document(s));
    usable += want != "unusable";
    json::EventReader in_memory(s);
    ASSERT_EQ(records_text(score_log(in_memory, kNow)), want) << s;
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

class SelectAtRisk : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"src/app.ts", "src/lib/u.ts", "srcx/c.ts", "other.ts"}) write_file(root() / f, "");
  }
  fs::path root() const { return tmp_ / "p"; }
  Attention attention(const std::vector<std::pair<std::string, double>>& scores) {
    Attention a;
    for (const auto& [path, score] : scores) {
      AttentionRecord& r = a.at(path);
      r.score = score;
      r.edits = static_cast<std::int64_t>(score);
    }
    return a;
  }
  // The selection from every record, checked against the selection from
  // only the records that TargetFilter keeps (what a streamed log holds).
  std::vector<std::string> select(const std::vector<std::string>& targets, const Attention& a) {
    std::vector<std::string> out, filtered_out;
    for (const AtRisk& e : select_at_risk(targets, root().string(), a, nullptr)) out.push_back(e.path);
    TargetFilter filter(targets, root().string(), nullptr);
    Attention filtered;
    for (const auto& [path, rec] : a.entries()) {
      if (AttentionRecord* r = filtered.at_if(path, std::ref(filter))) *r = rec;
    }
    for (const AtRisk& e : select_at_risk(targets, root().string(), filtered, nullptr))
      filtered_out.push_back(e.path);
    EXPECT_EQ(filtered_out, out);
    EXPECT_LE(filtered.entries().size(), a.entries().size());
    return out;
  }
  TempDir tmp_;
};

TEST_F(SelectAtRisk, FirstEqualKeyDecidesAndTargetsAreNotMerged) {
  const std::string app = (root() / "src/app.ts").string();
  using V = std::vector<std::string>;
  // The first spelling of a file decides, whatever a later one scores.
  EXPECT_EQ(select({app}, attention({{"src/app.ts", 2.0}, {"./src/app.ts", 9.0}})), V{});
  EXPECT_EQ(select({app}, attention({{"./src//app.ts", 4.0}, {"src/app.ts", 1.0}})), V{"./src//app.ts"});
  // An absolute key matches whatever the project root is.
  EXPECT_EQ(select({app}, attention({{app, 5.0}})), V{app});
  // A target named twice is at risk twice; an unlogged target not at all.
  EXPECT_EQ(select({app, "missing/x.ts", app}, attention({{"src/app.ts", 4.0}})),
            (V{"src/app.ts", "src/app.ts"}));
  // A key that cannot be resolved is compared as formed, like such a target;
  // a key's tilde is not expanded.
  fs::create_symlink("loop", root() / "loop");
  InDir in(root());
  EXPECT_EQ(select({"loop//f"}, attention({{"loop/./f", 6.0}})), V{"loop/./f"});
  EXPECT_EQ(select({"~no_such_user_qv/f"}, attention({{"~no_such_user_qv/f", 6.0}})), V{});
}

TEST_F(SelectAtRisk, DirectoryTargetTakesTheFilesInsideIt) {
  InDir in(root());
  const Attention a = attention({{"other.ts", 9.0}, {"src/lib/u.ts", 5.0}, {"srcx/c.ts", 9.0},
                                 {"./src/lib/u.ts", 9.0}, {"src/app.ts", 6.0}, {"src/gone.ts", 3.0}});
  using V = std::vector<std::string>;
  EXPECT_EQ(select({"./src"}, a), (V{"src/lib/u.ts", "src/app.ts"}));
  EXPECT_EQ(select({"src/"}, a), (V{"src/lib/u.ts", "src/app.ts"}));
  EXPECT_EQ(select({"."}, a), (V{"other.ts", "src/lib/u.ts", "srcx/c.ts", "src/app.ts"}));
  // A file path and a path that does not exist still compare as equal paths only.
  EXPECT_EQ(select({"src/app.ts", "src/gone"}, a), V{"src/app.ts"});
}

// The selection and the filter written the direct way: every target
// normalised on its own and compared with every key. The reference for the
// indexed versions, which must give the same answers in the same order.
std::string reference_key(const std::string& root, const std::string& key) {
  std::string formed = form_path(key);
  try {
    return paths::resolve(join_path(root, formed)).native();
  } catch (const std::exception&) {
    return formed;
  }
}

bool reference_directory(const NormalPath& t) {
  struct stat st;
  return t.resolved && ::stat(t.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<AtRisk> reference_select(const std::vector<std::string>& targets, const std::string& root,
                                     const Attention& attention) {
  std::vector<AtRisk> at_risk;
  const auto& entries = attention.entries();
  auto take = [&](std::size_t i) {
    if (entries[i].record.score >= kAtRiskScore) at_risk.push_back({entries[i].path, entries[i].record});
  };
  for (const std::string& raw : targets) {
    const NormalPath target = normalize(raw, nullptr);
    if (reference_directory(target)) {
      std::set<std::string> files_seen;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string p = reference_key(root, entries[i].path);
        if (paths::is_within(p, target.path) && files_seen.insert(p).second) take(i);
      }
      continue;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (reference_key(root, entries[i].path) == target.path) {
        take(i);
        break;
      }
    }
  }
  return at_risk;
}

bool reference_keeps(const std::vector<std::string>& targets, const std::string& root, const std::string& key) {
  const std::string p = reference_key(root, key);
  for (const std::string& raw : targets) {
    const NormalPath t = normalize(raw, nullptr);
    if (reference_directory(t) ? paths::is_within(p, t.path) : p == t.path) return true;
  }
  return false;
}

std::string show(const std::vector<AtRisk>& at_risk) {
  std::string out;
  for (const AtRisk& e : at_risk) out += e.path + " " + std::to_string(e.record.score) + "/" + std::to_string(e.record.edits) + "; ";
  return out;
}

// The indexed selection, filter and ranking against the reference for the
// targets and keys given.
void expect_as_reference(const std::vector<std::string>& targets, const std::string& root, const Attention& a,
                         const std::vector<std::string>& keys) {
  const std::vector<AtRisk> expected = reference_select(targets, root, a);
  ASSERT_EQ(show(select_at_risk(targets, root, a, nullptr)), show(expected));
  const Ranking want = rank(expected);
  const Ranking got = rank_at_risk(targets, root, a, nullptr);
  ASSERT_EQ(show(got.top), show(want.top));
  ASSERT_EQ(got.max_edits, want.max_edits);
  TargetFilter filter(targets, root, nullptr);
  for (const std::string& key : keys) ASSERT_EQ(filter(key), reference_keeps(targets, root, key)) << key;
}

// Links that lead a key to a target under another name: in the last place
// (also one left dangling), in a directory on the way, and before a "..".
void plant_links(const fs::path& root) {
  fs::create_directories(root / "docs");
  fs::create_symlink("../src/app.ts", root / "docs/alias.ts");
  fs::create_symlink("../missing/x.ts", root / "docs/dangling.ts");
  fs::create_symlink("../src/lib", root / "docs/lib");
  fs::create_symlink("../loop", root / "docs/loop");
}

TEST_F(SelectAtRisk, IndexedSelectionMatchesTheDirectComparison) {
  fs::create_directory_symlink("src", root() / "link");
  fs::create_symlink("loop", root() / "loop");
  plant_links(root());
  InDir in(root());
  const std::string abs = root().string();
  // Targets and keys that meet in every way a path comparison can: equal
  // under other spellings, inside a directory (the root, "/" and a link to
  // one included), a prefix that is not a component, unresolvable texts
  // compared as formed (with two leading slashes kept), and no match.
  const std::vector<std::string> target_pool = {
      "src", "./src/", "src/lib", ".", "/", abs, abs + "//src/", "srcx", "sr", "src/app.ts", "./src//app.ts",
      "src/app.ts/", "link", "link/app.ts", "link/../other.ts", "other.ts", "missing/x.ts", "loop/f", "loop",
      "~no_such_user_qv/f", "", "..", "src/..", "docs/alias.ts", "docs/lib", "docs/dangling.ts", "x.ts"};
  const std::vector<std::string> key_pool = {
      "src/app.ts", "./src/app.ts", "src/lib/u.ts", "srcx/c.ts", "other.ts", abs + "/src/app.ts", "link/app.ts",
      "loop/./f", "/" + abs + "/loop/f", "../p/src/app.ts", "/", ".", "src", "sr/x", "src/gone.ts",
      "~no_such_user_qv/f", "src/lib/../app.ts", "srcx", "docs/alias.ts", "docs/dangling.ts", "docs/lib/u.ts",
      "docs/lib/../app.ts", "link/../other.ts", "docs/loop", "docs/loop/f", "app.ts", "docs/u.ts", "deep/x/app.ts",
      "//" + abs + "/src/app.ts", "docs/alias.ts/"};
  const std::vector<std::string> roots = {abs, abs + "/src", "/"};
  std::mt19937 rng(7);
  auto pick = [&rng](const std::vector<std::string>& pool) { return pool[rng() % pool.size()]; };
  const double scores[] = {1.0, 3.5, 4.0, 6.0, 6.0, 9.0};
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> targets(rng() % 7);
    for (std::string& t : targets) t = pick(target_pool);
    Attention a;
    for (std::size_t k = rng() % 8; k > 0; --k) {
      AttentionRecord& r = a.at(pick(key_pool));
      r.score = scores[rng() % std::size(scores)];
      r.edits = static_cast<std::int64_t>(rng() % 4);
    }
    SCOPED_TRACE(n);
    expect_as_reference(targets, pick(roots), a, key_pool);
  }
}

// A log can name a million files: a key is resolved only when a link lies
// on its way, and the others are compared as their own text. The answers
// are the direct comparison's, for file and directory targets alike.
TEST_F(SelectAtRisk, FilterResolvesOnlyKeysTheListingsCannotWalk) {
  fs::create_directory_symlink("src", root() / "link");
  fs::create_symlink("loop", root() / "loop");
  plant_links(root());
  InDir in(root());
  const std::string abs = root().string();
  // Equal as text, the same name elsewhere, absent, stepping back, below a
  // file, the whole tree; and through links, which the listings follow.
  std::vector<std::string> walked = {"src/app.ts", abs + "/src/app.ts", "//" + abs + "/src/app.ts", "deep/x/app.ts",
                                     "other.ts",   "srcx/c.ts",         "docs/u.ts",                  "src/lib/../app.ts",
                                     "missing/../src/app.ts", "other.ts/x", "src/lib/u.ts", "/", "..", "~no_such_user_qv/f",
                                     "link/app.ts",      "docs/alias.ts",          "docs/lib/../app.ts",
                                     "docs/dangling.ts", "missing/../link/app.ts", "docs/alias.ts/..", "link/../other.ts",
                                     "src/app.ts/x", "src/app.ts/x/../../app.ts", "link/app.ts/x/y/../.."};
  for (int i = 0; i < 300; ++i) walked.push_back("src/new" + std::to_string(i) + ".ts");
  // A loop, and a NUL, which resolution itself must judge.
  const std::vector<std::string> resolved = {"docs/loop/x", "docs/loop/../src/app.ts", std::string("a\0b", 3)};
  const std::vector<std::vector<std::string>> target_sets = {
      {"src/app.ts"}, {"./link/app.ts", "missing/x.ts"}, {"src/lib"}, {"."}, {"docs"}, {"docs/lib"}};
  for (const std::vector<std::string>& targets : target_sets) {
    SCOPED_TRACE(targets.front());
    TargetFilter filter(targets, abs, nullptr);
    for (const std::string& key : walked) EXPECT_EQ(filter(key), reference_keeps(targets, abs, key)) << key;
    EXPECT_EQ(filter.resolved_keys(), 0u);
    for (const std::string& key : resolved) EXPECT_EQ(filter(key), reference_keeps(targets, abs, key)) << key;
    EXPECT_EQ(filter.resolved_keys(), resolved.size());
  }
}

// A link's expansion is known once per call, for the targets and every
// key: keys that each reach a chain of long links by another spelling, and
// a project root that itself passes a link, cost no walk of a link each.
TEST_F(SelectAtRisk, EachLinkIsExpandedOncePerCallForTargetsAndKeys) {
  fs::create_directory(root() / "s");
  std::string round_about;
  for (int i = 0; i < 40; ++i) round_about += "s/../";
  constexpr int kLinks = 5;
  for (int i = 0; i < kLinks; ++i) {
    fs::create_symlink(round_about + (i + 1 < kLinks ? "c" + std::to_string(i + 1) : std::string(".")),
                       root() / ("c" + std::to_string(i)));
  }
  fs::create_directory_symlink("p", tmp_ / "via");
  InDir in(root());
  for (const std::string& root_text : {root().string(), (tmp_ / "via").string(), std::string(".")}) {
    SCOPED_TRACE(root_text);
    const NormalTargets targets = normal_targets({"c0/src/app.ts", "./src/lib"}, nullptr);
    TargetFilter filter(targets, root_text);
    for (int i = 0; i < 300; ++i) {
      for (const std::string& key : {"x" + std::to_string(i) + "/../c0/src/app.ts",
                                     "c" + std::to_string(i % kLinks) + "/src/lib/n" + std::to_string(i),
                                     "src/n" + std::to_string(i)}) {
        ASSERT_EQ(filter(key), reference_keeps({"c0/src/app.ts", "./src/lib"}, root_text, key)) << key;
      }
    }
    EXPECT_EQ(filter.resolved_keys(), 0u);
    // The chain once, and the root's own link once where it has one.
    EXPECT_EQ(filter.links_expanded(), kLinks + (root_text == (tmp_ / "via").string() ? 1u : 0u));
  }
}

// Refused files are remembered up to a bound, past which they are asked
// about again: what a log of a million names costs in memory stays fixed.
TEST(AttentionTable, RemembersRefusedFilesUpToABound) {
  Attention a;
  std::size_t asked = 0;
  const auto refuse = [&asked](std::string_view) {
    ++asked;
    return false;
  };
  const auto keep = [](std::string_view) { return true; };
  constexpr std::size_t kTried = 200000;  // far past the bound
  std::size_t n = 0;
  for (; asked == n && n < kTried; ++n) {
    ASSERT_EQ(a.at_if("refused/" + std::to_string(n), refuse), nullptr);
    ASSERT_EQ(a.at_if("refused/" + std::to_string(n), refuse), nullptr);  // asked again only past the bound
  }
  EXPECT_GT(n, 5000u);  // thousands were remembered, but not without end
  EXPECT_LT(n, Attention::kRefusedBytes / 32);
  EXPECT_EQ(a.at_if("refused/0", refuse), nullptr);
  EXPECT_EQ(asked, n + 1);  // still remembered
  ASSERT_NE(a.at_if("kept", keep), nullptr);
  EXPECT_EQ(a.at_if("kept", refuse), &a.entries().back().record);
  EXPECT_EQ(a.entries().size(), 1u);
}

// A long file text is judged once per action while the reader holds it:
// refused, it gets no record and no place among the remembered names
// (which it would outgrow); kept, it counts as any other, and an action
// that is skipped makes no record whatever its text.
TEST(ScoreLog, LongFileTextsAreJudgedOnceAndKeptOnlyWhenTaken) {
  const std::string refused_text = "a/" + std::string(200000, 'r');
  const std::string kept_text = "k/" + std::string(200000, 'k');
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
  for (std::size_t window : {std::size_t{64}, json::EventReader::kWindow}) {
    asked_refused = asked_kept = 0;
    const MemFile file(log);
    json::EventReader in(file.fd(), "log", window);
    const std::optional<Attention> a = score_log(in, kNow, keep);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->entries().size(), 1u);
    EXPECT_EQ(a->entries()[0].path, kept_text);
    EXPECT_EQ(a->entries()[0].record.reads, 1);
    EXPECT_EQ(asked_refused, 2u);  // each action that names it: too long to remember
    EXPECT_EQ(asked_kept, 2u);     // the skipped action's, and the counted one's
  }
  Attention table;
  std::size_t asked = 0;
  const auto refuse = [&asked](std::string_view) { return ++asked, false; };
  const std::string too_long(Attention::kRefusedBytes, 'x');
  EXPECT_EQ(table.at_if(too_long, refuse), nullptr);
  EXPECT_FALSE(table.contains(too_long));
}

// The log streamed with the filter as the hook reads it.
std::optional<Attention> by_filtered_stream(std::string_view text, TargetFilter& filter, std::size_t window = 64) {
  const MemFile file(text);
  json::EventReader in(file.fd(), "log", window);
  std::optional<Attention> a = score_log(in, kNow, filter);
  return a;
}

std::string action(std::string_view kind, std::string_view file) {
  return "{\"kind\": \"" + std::string(kind) + "\", \"ts\": 1700000000, \"payload\": {\"file\": \"" +
         std::string(file) + "\"}}";
}

// Only the first spelling of a path (in the order of the records) can
// decide, so later spellings get no record: a log of thousands of
// spellings keeps one per path, for file and directory targets alike, and
// the selection is the document's. A path is taken only by a record: a
// first spelling whose action does not count takes nothing (a long text
// is judged before its kind is known), a repeated `actions` frees every
// path, and a long key known only in part keeps its record as before.
TEST_F(SelectAtRisk, LaterSpellingsOfAPathGetNoRecord) {
  fs::create_directory_symlink("src", root() / "link");
  InDir in(root());
  const std::string abs = root().string();
  const std::string long_way = [] {
    std::string w;
    while (w.size() < 70000) w += "a/../";  // longer than the reader's held texts
    return w;
  }();
  std::string spellings;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& f : {"x" + n + "/../src/app.ts", "./src/" + n + "/../app.ts", "src//lib/" + n + "/../u.ts",
                                 abs + "/link/" + n + "/../app.ts", "link/lib/./" + n + "/../u.ts"}) {
      spellings += ", " + action("read", f);
    }
  }
  // Longer than every target below an absent name: walked only in part.
  const std::string capped = "src/" + std::string(300, 'c') + "/" + std::string(300, 'c');
  const std::string head = action("nope", long_way + "src/app.ts");
  const std::string logs[] = {
      // The first spelling of src/app.ts is a long one of an action that
      // does not count; the next spelling takes the path.
      "{\"actions\": [" + head + ", " + action("register_edit", "./src/app.ts") + spellings + ", " +
          action("register_edit", long_way + "src/app.ts") + ", " + action("register_edit", "src/app.ts") + "]}",
      // A long first spelling that counts.
      "{\"actions\": [" + action("register_edit", long_way + "src/app.ts") + spellings + "]}",
      // The records of a first `actions` are dropped, and with them the paths they took.
      "{\"actions\": [" + action("register_edit", "src/app.ts") + ", " + action("read", "src/lib/u.ts") +
          "], \"actions\": [" + action("read", "other.ts") + spellings + "]}",
      // Long keys known only in part, each kept as before (these two differ
      // past the longest target).
      "{\"actions\": [" + action("register_edit", capped) + ", " + action("register_edit", capped.substr(0, 305) + std::string(300, 'd')) + ", " +
          action("register_edit", "src/app.ts") + ", " + action("register_edit", capped) + "]}",
  };
  const std::vector<std::vector<std::string>> target_sets = {
      {"src/app.ts"}, {"src/lib/u.ts", "./link/app.ts"}, {"src"}, {"link", "src/app.ts"}, {"."}};
  const std::size_t want_records[][5] = {{1, 2, 2, 2, 2}, {1, 2, 2, 2, 2}, {1, 2, 2, 2, 3}, {1, 1, 3, 3, 3}};
  for (std::size_t l = 0; l < std::size(logs); ++l) {
    const std::optional<Attention> all = by_document(logs[l]);
    ASSERT_TRUE(all);
    for (std::size_t t = 0; t < target_sets.size(); ++t) {
      SCOPED_TRACE(std::to_string(l) + " " + target_sets[t].front());
      TargetFilter filter(target_sets[t], abs, nullptr);
      const std::optional<Attention> kept = by_filtered_stream(logs[l], filter);
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->entries().size(), want_records[l][t]);
      EXPECT_EQ(show(select_at_risk(target_sets[t], abs, *kept, nullptr)),
                show(select_at_risk(target_sets[t], abs, *all, nullptr)));
    }
  }
  // Asked again, a later spelling is refused again (the table remembers
  // refused texts only up to a bound); the first one stays kept.
  TargetFilter filter({"src/app.ts", "src/lib"}, abs, nullptr);
  EXPECT_TRUE(filter.first_spelling("./src/lib/u.ts"));
  filter.take();
  EXPECT_TRUE(filter.first_spelling("src/app.ts"));
  filter.take();
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(filter.first_spelling("link/app.ts"));
    EXPECT_FALSE(filter.first_spelling("src/lib/../lib/u.ts"));
    EXPECT_TRUE(filter("link/app.ts"));  // still a key the targets can take
  }
  EXPECT_TRUE(filter.first_spelling("src/lib/v.ts"));  // answered, not taken
  EXPECT_TRUE(filter.first_spelling("src/lib/v.ts"));
  EXPECT_EQ(filter.taken_paths(), 2u);  // src/lib/u.ts and src/app.ts
  filter.forget_taken();
  EXPECT_TRUE(filter.first_spelling("link/app.ts"));
  EXPECT_TRUE(filter.first_spelling("src/lib/../lib/u.ts"));

  // Paths inside a directory are taken up to a byte budget; past it a
  // path is not taken, and its later spellings keep records.
  std::string distinct;
  for (int i = 0; i < 40; ++i) distinct += ", " + action("read", "src/n" + std::to_string(i));
  const std::string log = "{\"actions\": [" + distinct.substr(2) + spellings + "]}";
  const std::size_t one = (abs + "/src/n10").size() + sizeof(std::size_t) + 24;
  TargetFilter small({"src"}, abs, nullptr);
  small.set_taken_bytes_for_testing(30 * one - 10);  // src/n0 to src/n29 exactly
  const std::optional<Attention> kept = by_filtered_stream(log, small);
  ASSERT_TRUE(kept);
  EXPECT_EQ(small.taken_paths(), 30u);  // 10 of the 40, and the two paths of the spellings, not taken
  EXPECT_EQ(kept->entries().size(), 40u + 5 * 1000u);  // every spelling
  EXPECT_EQ(show(select_at_risk({"src"}, abs, *kept, nullptr)), show(select_at_risk({"src"}, abs, *by_document(log), nullptr)));
}

TEST_F(SelectAtRisk, ManyRepeatedAndDistinctTargetsSelectAsTheyWouldOneByOne) {
  InDir in(root());
  const Attention a = attention({{"src/app.ts", 6.0}, {"./src/lib/u.ts", 9.0}, {"other.ts", 4.0},
                                 {"src/lib/u.ts", 6.0}, {"srcx/c.ts", 5.0}, {"src/low.ts", 1.0}});
  // Thousands of new files, with logged files and directories among them
  // again and again: every repetition is at risk again, in target order.
  std::vector<std::string> targets;
  for (int i = 0; i < 3000; ++i) {
    targets.push_back("src/new" + std::to_string(i) + ".ts");
    if (i % 3 == 0) targets.emplace_back("./src/app.ts");
    if (i % 5 == 0) targets.emplace_back("src");
    if (i % 7 == 0) targets.emplace_back("src/lib/");
    if (i == 2500) targets.emplace_back("other.ts");
  }
  expect_as_reference(targets, root().string(), a, {"src/new7.ts", "src/app.ts", "srcx/c.ts", "src/lib/u.ts"});
  // Repeated past the size of the top, which then holds one file four times.
  expect_as_reference(std::vector<std::string>(5, "./src/app.ts"), root().string(), a, {});
  expect_as_reference(std::vector<std::string>(5, "src/lib"), root().string(), a, {});
  EXPECT_EQ(select_at_risk(targets, root().string(), a, nullptr).size(), 1000u + 600u * 2 + 429u + 1u);
}

// A directory target takes every file inside it, and keys through a link
// to a deep directory each name a path thousands of bytes long: the
// ranking walks each key's path when it needs it rather than holding them
// all, and still takes the first key of each file.
TEST_F(SelectAtRisk, RankingHoldsNoKeysPathsThroughALinkToADeepDirectory) {
  std::string deep;
  for (int i = 0; i < 10; ++i) deep += (i ? "/" : "") + std::string(200, 'd');
  fs::create_directories(root() / "src" / deep);
  fs::create_directory_symlink(deep, root() / "src/L");
  InDir in(root());
  Attention a;
  for (int i = 0; i < 2000; ++i) {
    const std::string f = "src/L/f" + std::to_string(i % 1000);
    a.at(i < 1000 ? f : "./" + f).score = 1.0 + i % 7;  // a later spelling of each, which never decides
  }
  a.at("src/app.ts").score = 8.0;
  const Ranking r = rank_at_risk({"src", "./src/L/f3"}, root().string(), a, nullptr);
  EXPECT_EQ(show(r.top), show(rank(reference_select({"src", "./src/L/f3"}, root().string(), a)).top));
  EXPECT_LT(r.held_path_bytes, std::size_t{16} << 10);  // all of them: 2 MiB

  // Keys are grouped by their paths' hashes and told apart exactly: with
  // every hash equal, the answers stay the reference's.
  set_ranking_hash_for_testing([](std::string_view) { return std::uint64_t{7}; });
  Attention few;
  for (const char* k : {"src/app.ts", "./src/lib/u.ts", "./src/app.ts", "srcx/c.ts", "src/lib/u.ts", "src/L/f1"}) {
    few.at(k).score = 4.0 + std::strlen(k) % 3;
  }
  for (const std::vector<std::string>& targets :
       {std::vector<std::string>{"src"}, {"."}, {"src/app.ts", "src/lib/u.ts", "src/app.ts"}}) {
    EXPECT_EQ(show(select_at_risk(targets, root().string(), few, nullptr)),
              show(reference_select(targets, root().string(), few)));
  }
  set_ranking_hash_for_testing(nullptr);
}

// Nested directory targets each hold every key inside the innermost: the
// ranking keeps only each directory's best four, which is all a top of
// four can take, and gives the full list's answer.
TEST_F(SelectAtRisk, NestedDirectoryTargetsKeepFourEntriesEach) {
  std::string deep = "s";
  std::vector<std::string> targets = {"src/app.ts"};
  for (int i = 0; i < 10; ++i) {
    deep += "/d";
    targets.push_back(deep);
  }
  fs::create_directories(root() / deep);
  InDir in(root());
  Attention a;
  a.at("src/app.ts").score = 6.0;
  for (int i = 0; i < 100; ++i) {
    AttentionRecord& r = a.at(deep + "/f" + std::to_string(i));
    r.score = 3.0 + i % 5;  // ties, and some below the threshold
    r.edits = i % 3;
  }
  std::reverse(targets.begin(), targets.end());
  const Ranking r = rank_at_risk(targets, root().string(), a, nullptr);
  const Ranking want = rank(reference_select(targets, root().string(), a));
  EXPECT_EQ(show(r.top), show(want.top));
  EXPECT_EQ(r.max_edits, want.max_edits);
  EXPECT_LE(r.held_directory_entries, 10u * kTopFiles);  // the whole lists: 10 * 80
  EXPECT_EQ(select_at_risk(targets, root().string(), a, nullptr).size(), 1u + 10u * 80u);
}

TEST(Rank, StableDescendingTopFourAndTheirEdits) {
  std::vector<AtRisk> at_risk;
  const std::pair<double, std::int64_t> rows[] = {{9.0, 1}, {6.0, 1}, {8.0, 0}, {6.0, 1}, {5.0, 7}};
  for (std::size_t i = 0; i < 5; ++i) {
    at_risk.push_back({"f" + std::to_string(i), {rows[i].first, 0, rows[i].second, 0}});
  }
  const Ranking r = rank(at_risk);
  std::vector<std::string> order;
  for (const AtRisk& e : r.top) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::string>{"f0", "f2", "f1", "f3"}));
  EXPECT_EQ(r.max_edits, 1);  // the 5.0 entry's seven edits are not in the top
}

}  // namespace
}  // namespace quorvel::revertward
