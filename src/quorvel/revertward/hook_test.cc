// The hook run in process: minute rounding, and a fuzzing pass that feeds
// random and mutated payloads and logs through the run and checks that it
// only ever allows, warns or blocks (or throws, which the program turns
// into "allow"), and that a message comes exactly with a warning or block.
#include "quorvel/revertward/hook.h"

#include <gtest/gtest.h>

#include <random>

#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

TEST(MinutesAgo, RoundsHalfToEvenAndNeverShowsMinusZero) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {90, "2"}, {30, "0"}, {150, "2"}, {210, "4"}, {-30, "0"}, {-90, "-2"}, {89, "1"}, {0, "0"},
      {3600, "60"}, {-31, "-1"},
  };
  const std::int64_t now = 1700000000;
  for (const auto& [age, text] : cases) EXPECT_EQ(minutes_ago(now, now - age), text) << age;
  EXPECT_EQ(minutes_ago(now, 0), "?");
}

TEST(SwitchedOff, OnlyByExactlyZero) {
  EXPECT_TRUE(switched_off("0"));
  for (const char* v : {"", "false", " 0", "0 ", "00", "1"}) EXPECT_FALSE(switched_off(v)) << v;
  EXPECT_FALSE(switched_off(nullptr));
}

// Pieces the fuzzer splices into payloads and logs: the shapes that reach
// each branch, plus bytes that break UTF-8 and JSON.
const char* const PAYLOADS[] = {
    R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": "echo x > src/a.ts; rm -rf ~nouser_qv/x"}})",
    R"({"tool_name": "Edit", "tool_input": {"file_path": "src/a.ts"}})",
    R"({"tool_name": "Write", "tool_input": {"file_path": "/", "path": "src/../src/a.ts"}})",
    R"({"tool_name": "NotebookEdit", "tool_input": {"notebook_path": "loop/x"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": ": > src/a.ts\n  shred x"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": "rm -f \u0000/a"}})",
    R"({"tool_name": 3, "tool_input": []})",
};
const char* const LOGS[] = {
    R"({"actions": [{"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/a.ts"}},
                    {"kind": "register_edit", "ts": "99999999999", "payload": {"file": "src/a.ts"}},
                    {"kind": "read", "ts": 1.5e300, "payload": {"file": "src/b.ts"}},
                    {"kind": "read", "ts": -9223372036854775808, "payload": {"file": "/"}}]})",
    R"({"actions": [{"kind": "edit_observation", "ts": true, "payload": {"file": "loop/x"}}]})",
    R"({"actions": null})",
};
const char* const SPLICES[] = {"\xff", "\xef\xbb\xbf", "{", "}", "[", "]", "\"", ",", ":", "null",
                               "-", "1e999", "\\u0000", "\\ud800", "~", "/", "..", "\n", " "};

std::string mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> ops(0, 3);
  const int n = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < n; ++i) {
    const std::size_t pos = s.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
    switch (ops(rng)) {
      case 0: s.insert(pos, SPLICES[rng() % std::size(SPLICES)]); break;
      case 1: if (!s.empty()) s.erase(pos, 1 + rng() % 8); break;
      case 2: if (!s.empty()) s[pos] = static_cast<char>(rng()); break;
      case 3: s.resize(pos); break;
    }
  }
  return s;
}

TEST(RunHook, SurvivesRandomAndMutatedPayloadsAndLogs) {
  TempDir tmp;
  write_file(tmp / "p/src/a.ts", "");
  fs::create_symlink("loop", tmp / "p/loop");
  write_file(tmp / "p/.ferrule/chat_action_graph.json", LOGS[0]);
  std::mt19937 rng(20261214);
  // Mutated logs in data directories of their own beside the project's
  // (writing files is what would make this test slow, so they are few).
  std::vector<std::string> data_dirs;
  for (int i = 0; i < 40; ++i) {
    data_dirs.push_back((tmp / "p" / (".f" + std::to_string(i))).string());
    write_file(fs::path(data_dirs.back()) / "chat_action_graph.json", mutate(LOGS[rng() % std::size(LOGS)], rng));
  }
  InDir in(tmp / "p");
  HookContext ctx;
  ctx.now = [] { return std::int64_t(1700000000); };
  int verdicts[3] = {0, 0, 0};
  for (int i = 0; i < 3000; ++i) {
    std::string payload = mutate(PAYLOADS[rng() % std::size(PAYLOADS)], rng);
    if (i % 10 == 0) {  // now and then pure noise
      payload.resize(rng() % 64);
      for (char& c : payload) c = static_cast<char>(rng());
    }
    ctx.fer_data_dir = i % 4 == 0 ? nullptr : data_dirs[rng() % data_dirs.size()].c_str();
    Verdict v;
    try {
      v = run_hook(payload, ctx);
    } catch (const std::exception&) {
      continue;  // the program allows
    }
    ASSERT_GE(v.status, ALLOW) << payload;
    ASSERT_LE(v.status, BLOCK) << payload;
    ASSERT_EQ(v.message.empty(), v.status == ALLOW) << payload;
    ++verdicts[v.status];
  }
  // The corpus reaches every verdict, so the mutations exercise the whole run.
  EXPECT_GT(verdicts[ALLOW], 0);
  EXPECT_GT(verdicts[WARN], 0);
  EXPECT_GT(verdicts[BLOCK], 0);
}

}  // namespace
}  // namespace quorvel::revertward
