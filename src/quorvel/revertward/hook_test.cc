// The hook run in process, through the same entry the program uses: minute
// rounding, the switch, every way a payload or a log is unusable, and a
// fuzzing pass over thousands of random and mutated payloads and logs.
#include "quorvel/revertward/hook.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>

#include "quorvel/common/json.h"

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
const char* const kPayloads[] = {
    R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": "echo x > src/a.ts; rm -rf ~nouser_qv/x"}})",
    R"({"tool_name": "Edit", "tool_input": {"file_path": "src/a.ts"}})",
    R"({"tool_name": "Write", "tool_input": {"file_path": "/", "path": "src/../src/a.ts"}})",
    R"({"tool_name": "NotebookEdit", "tool_input": {"notebook_path": "loop/x"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": ": > src/a.ts\n  shred x"}})",
    R"({"tool_name": "Bash", "tool_input": {"command": "rm -f \u0000/a"}})",
    R"({"tool_name": 3, "tool_input": []})",
    // Repeated names and values the verdict never reads, for the streamed
    // payload reading to resolve as the document does.
    R"({"tool_name": "Read", "tool_input": {"content": [1.5e3, {"path": 1}], "path": 7, "path": "src/a.ts"},
        "tool_name": "Edit"})",
    R"({"tool_input": {"command": "rm -rf ./src/a.ts"}, "tool\u005fname": "Bash", "tool_input": {"command": 1},
        "tool_input": {"command": "echo x > src/a.ts", "old_string": "\ud800\n"}})",
};
const char* const kLogs[] = {
    R"({"actions": [{"kind": "register_edit", "ts": 99999999999, "payload": {"file": "src/a.ts"}},
                    {"kind": "register_edit", "ts": "99999999999", "payload": {"file": "src/a.ts"}},
                    {"kind": "read", "ts": 1.5e300, "payload": {"file": "src/b.ts"}},
                    {"kind": "read", "ts": -9223372036854775808, "payload": {"file": "/"}}]})",
    R"({"actions": [{"kind": "edit_observation", "ts": true, "payload": {"file": "loop/x"}}]})",
    R"({"actions": null})",
};
const char* const kSplices[] = {"\xff", "\xef\xbb\xbf", "{", "}", "[", "]", "\"", ",", ":", "null",
                               "-", "1e999", "\\u0000", "\\ud800", "~", "/", "..", "\n", " "};

std::string mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> ops(0, 3);
  const int n = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < n; ++i) {
    const std::size_t pos = s.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
    switch (ops(rng)) {
      case 0: s.insert(pos, kSplices[rng() % std::size(kSplices)]); break;
      case 1: if (!s.empty()) s.erase(pos, 1 + rng() % 8); break;
      case 2: if (!s.empty()) s[pos] = static_cast<char>(rng()); break;
      case 3: s.resize(pos); break;
    }
  }
  return s;
}

struct Outcome {
  int status = -1;
  std::string out;
  int writes = 0;
};

Outcome run_hook_main(const std::string& payload, const char* fer_data_dir = nullptr,
                      const char* sw = nullptr, const char* home = nullptr) {
  Outcome o;
  HookIo io;
  io.fer_revertward = sw;
  io.fer_data_dir = fer_data_dir;
  io.home = home;
  // Standard input through a small window, so every token of the payload
  // is cut by a refill somewhere.
  io.read_call = [&] { return read_call_via_fd(payload, kPayloadLimit, 16); };
  io.now = [] { return std::int64_t(1700000000); };
  io.write_stdout = [&](std::string_view s) {
    o.out += s;
    ++o.writes;
  };
  o.status = hook_main(io);
  return o;
}

// The verdict of `payload` with the payload and the action log parsed whole
// into documents first and every copy of a target weighed, the reference
// the program's readings must equal; a throw is an allow, as hook_main
// makes it.
Verdict document_verdict(const std::string& payload, const char* fer_data_dir = nullptr) {
  HookContext ctx;
  ctx.fer_data_dir = fer_data_dir;
  ctx.now = [] { return std::int64_t(1700000000); };
  ctx.log_reading = LogReading::Document;
  ctx.payload_reading = PayloadReading::Document;
  ctx.target_copies = SIZE_MAX;
  try {
    return run_hook(payload, ctx);
  } catch (...) {
    return {};
  }
}

// A project whose log makes `rm -rf ./src/app.ts` a block.
class HookProject : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root() / "src/app.ts", "");
    write_log(kGoodLog);
    in_.emplace(root());
  }
  void TearDown() override { in_.reset(); }
  fs::path root() const { return tmp_ / "p"; }
  fs::path log_path() const { return root() / ".ferrule/chat_action_graph.json"; }
  void write_log(std::string_view text) {
    fs::remove_all(log_path());
    write_file(log_path(), text);
  }
  static constexpr const char* kGoodLog =
      R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/app.ts"}},
                      {"kind": "register_edit", "ts": "1700000000", "payload": {"file": "src/app.ts"}}]})";
  static constexpr const char* kBlocked = R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})";
  TempDir tmp_;
  std::optional<InDir> in_;
};

TEST_F(HookProject, BlocksWithOneMessageWrittenOnce) {
  const Outcome o = run_hook_main(kBlocked);
  EXPECT_EQ(o.status, kBlock);
  EXPECT_EQ(o.writes, 1);
  EXPECT_EQ(o.out,
            "Quorvel Revertward [HARD BLOCK]\n"
            "Operation: bash: rm -rf ./src/app.ts\n\n"
            "The following high-attention files will be affected:\n\n"
            "  src/app.ts  [edited 2\u00d7, last touched 0 min ago]\n\n"
            "This operation cannot be undone.\n"
            "Please type 'yes, proceed' to confirm, or rephrase your request.\n\n"
            "  (To bypass: set FER_REVERTWARD=0 in your environment)\n");
}

TEST_F(HookProject, AHomeTargetIsSoughtInTheHomeTheRunIsGiven) {
  in_.emplace(tmp_.path());  // the working directory's ancestors hold no log
  const std::string call = R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ~/src/app.ts"}})";
  EXPECT_EQ(run_hook_main(call, nullptr, nullptr, root().c_str()).status, kBlock);
  EXPECT_EQ(run_hook_main(call, nullptr, nullptr, (tmp_ / "elsewhere").c_str()).status, kAllow);
}

TEST_F(HookProject, SwitchedOffNeverReadsTheInput) {
  HookIo io;
  io.fer_revertward = "0";
  io.read_call = []() -> std::optional<json::Value> {
    ADD_FAILURE() << "standard input was read";
    return std::nullopt;
  };
  io.now = [] { return std::int64_t(1700000000); };
  io.write_stdout = [](std::string_view) { ADD_FAILURE() << "output was written"; };
  EXPECT_EQ(hook_main(io), kAllow);
  for (const char* on : {"", "false", " 0"}) EXPECT_EQ(run_hook_main(kBlocked, nullptr, on).status, kBlock) << on;
}

TEST_F(HookProject, UnusableOrHarmlessPayloadsPassSilently) {
  const std::string payloads[] = {
      "",
      "null",
      "[]",
      "\"Bash\"",
      "not json",
      std::string("\xEF\xBB\xBF") + kBlocked,  // a byte-order mark
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts \xff"}})",  // not UTF-8
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"})",        // cut short
      R"({"tool_name": "Read", "tool_input": {"file_path": "src/app.ts"}})",
      R"({"tool_name": "Grep", "tool_input": {"path": "src/app.ts"}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "ls src/app.ts"}})",
      R"({"tool_name": "Bash", "tool_input": {}})",
      R"({"tool_name": "Bash", "tool_input": {"command": 7}})",
      R"({"tool_name": "Bash", "tool_input": "rm -rf ./src/app.ts"})",
      R"({"tool_name": "Edit", "tool_input": ["src/app.ts"]})",
      R"({"tool_name": "Write", "tool_input": null})",
      R"({"tool_name": "Write", "tool_input": 0})",
      R"({"tool_name": "Write", "tool_input": false})",
      R"({"tool_name": "Write", "tool_input": ""})",
      R"({"tool_name": "Write", "tool_input": []})",
      R"({"tool_name": "Write", "tool_input": {"content": "x"}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "find . -name app.ts -delete"}})",  // no targets
      R"({"tool_name": "Bash", "tool_input": {"command": "shred -u src/app.ts"}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ~no_such_user_qv/src"}})",  // search fails
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts\u0000"}})",   // NUL: names no file
      R"({"tool_input": {"file_path": "src/app.ts"}})",
  };
  for (const std::string& payload : payloads) {
    const Outcome o = run_hook_main(payload);
    EXPECT_EQ(o.status, kAllow) << payload;
    EXPECT_EQ(o.writes, 0) << payload;
  }
}

// Padding before the command must not let it through: the command's
// patterns run in linear time, so none gives up and lets the hook fail open.
TEST_F(HookProject, PaddedCommandsStillBlock) {
  const std::string pads[] = {
      "find" + std::string(30000, ' ') + std::string(30000, 'a') + "\n",
      "find" + std::string(50000, ' ') + "\n",
      std::string(50000, '\n'),
  };
  for (const std::string& pad : pads) {
    const json::Object input{{"command", json::Value(pad + "rm -rf ./src")}};
    const json::Object call{{"tool_name", json::Value("Bash")}, {"tool_input", json::Value(input)}};
    const std::string payload = json::dumps(json::Value(call), json::Style::OneLine);
    EXPECT_EQ(run_hook_main(payload).status, kBlock) << pad.substr(0, 8);
  }
}

// A target that passes through links more often than the system follows
// in one lookup is no loop: the data directory is still found and the call
// weighed. Only a real loop of links fails the search (and the hook open).
TEST_F(HookProject, LongWalksThroughLinksStillBlockAndOnlyLoopsFailOpen) {
  fs::create_directory_symlink(".", root() / "l");
  fs::create_symlink("b", root() / "a");
  fs::create_symlink("a", root() / "b");
  const auto remove_src_and = [](const std::string& path) {
    const json::Object input{{"command", json::Value("rm -rf ./src; rm " + path)}};
    const json::Object call{{"tool_name", json::Value("Bash")}, {"tool_input", json::Value(input)}};
    return json::dumps(json::Value(call), json::Style::OneLine);
  };
  std::string via_l = ".";
  for (int i = 0; i < 41; ++i) via_l += "/l";
  EXPECT_EQ(run_hook_main(remove_src_and(via_l + "/x")).status, kBlock);
  if (fs::is_symlink("/proc/self/root")) {
    std::string via_root;
    for (int i = 0; i < 21; ++i) via_root += "/proc/self/root";
    EXPECT_EQ(run_hook_main(remove_src_and(via_root + "/tmp/x")).status, kBlock);
  }
  EXPECT_EQ(run_hook_main(remove_src_and("./a/x")).status, kAllow);
}

// The log's filter answers from the call's tree of directories, not from a look-up
// of every name: a name that reaches the target through a link, a "..",
// or another spelling still counts, with the file's other names beside it
// by the thousand, and the verdict is the document reading's.
TEST_F(HookProject, LoggedNamesReachingTheTargetThroughLinksStillCount) {
  write_file(root() / "docs/readme.md", "");
  fs::create_symlink("../src/app.ts", root() / "docs/alias.ts");
  fs::create_directory_symlink("src", root() / "code");
  const std::string abs = root().string();
  const std::string call = kBlocked;
  struct Case {
    std::string key;
    int status;
  };
  const Case cases[] = {
      {"docs/alias.ts", kBlock},   {"code/app.ts", kBlock},       {"docs/../src/app.ts", kBlock},
      {abs + "//src/./app.ts", kBlock}, {"code/../src/app.ts", kBlock}, {"docs/app.ts", kAllow},
      {"src/app.ts/x", kAllow},    {"srcx/app.ts", kAllow},
  };
  for (const Case& c : cases) {
    std::string log = R"({"actions": [)";
    for (int i = 0; i < 2000; ++i) {
      log += R"({"kind": "register_edit", "ts": 1700000000, "note": ")" + std::string(i % 7 == 0 ? 3000 : 1, 'x') +
             R"(", "payload": {"file": "src/other)" + std::to_string(i) + R"(.ts"}}, )";
    }
    log += R"({"kind": "register_edit", "ts": 1700000000, "payload": {"file": ")" + c.key + R"("}},
              {"kind": "register_edit", "ts": 1700000000, "payload": {"file": ")" + c.key + R"("}}]})";
    write_log(log);
    EXPECT_EQ(run_hook_main(call).status, c.status) << c.key;
    EXPECT_EQ(document_verdict(call).status, c.status) << c.key;
  }
}

// Log keys and targets that differ only in a lone surrogate escape are
// different texts: one record each, and a target matches only the key
// spelled as it is. The message shows U+FFFD where a surrogate stands. A
// name holding a surrogate that escapes no byte names no file, so it is
// passed over as absent (as a NUL is) and weighed, as its text, only where
// the data directory is given.
TEST_F(HookProject, TextsThatDifferOnlyInALoneSurrogateStayApart) {
  write_log(R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\ud800.py"}},
                            {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\udc80.py"}},
                            {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/\ufffd.py"}}]})");
  const std::string data_dir = (root() / ".ferrule").string();
  const auto remove = [](const std::string& path) {
    return R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf )" + path + R"("}})";
  };
  const auto warning = [](const std::string& shown_path) {
    return "Quorvel Revertward [WARNING]\n"
           "Operation: bash: rm -rf " + shown_path + "\n\n"
           "The following high-attention files will be affected:\n\n"
           "  " + shown_path + "  [edited 1\u00d7, last touched 0 min ago]\n\n"
           "This operation cannot be undone.\n"
           "Please confirm with the user before proceeding.\n\n"
           "  (To bypass: set FER_REVERTWARD=0 in your environment)\n";
  };
  struct Case {
    std::string payload;
    const char* fer_data_dir;
    int status;
  };
  const Case cases[] = {
      {remove(R"(src/\ud800.py)"), data_dir.c_str(), kWarn},
      {remove(R"(src/\udc80.py)"), data_dir.c_str(), kWarn},
      {remove(R"(src/\ufffd.py)"), data_dir.c_str(), kWarn},
      {remove(R"(src/\udbff.py)"), data_dir.c_str(), kAllow},  // no key spells it
      {remove(R"(src/\udc81.py)"), data_dir.c_str(), kAllow},
      {remove(R"(src/\udc80.py)"), nullptr, kWarn},             // a byte: the search finds the log
      {remove(R"(src/\ud800.py)"), nullptr, kAllow},            // no file: passed over
  };
  for (const Case& c : cases) {
    const Outcome o = run_hook_main(c.payload, c.fer_data_dir);
    EXPECT_EQ(o.status, c.status) << c.payload;
    if (c.status == kWarn) {
      EXPECT_EQ(o.out, warning("src/\uFFFD.py")) << c.payload;
    }
    const Verdict d = document_verdict(c.payload, c.fer_data_dir);
    EXPECT_EQ(d.status, o.status) << c.payload;
    EXPECT_EQ(d.message, o.out) << c.payload;
  }
}

// A target that names no file (a NUL, a lone surrogate that escapes no
// byte) is passed over: it is neither at risk nor a way to the log, and the
// call is weighed on its other targets, before or after it. Only with the
// data directory given is it weighed as its text.
TEST_F(HookProject, ATargetThatNamesNoFileLeavesTheOthersWeighed) {
  const auto command = [](const std::string& text) {
    return R"({"tool_name": "Bash", "tool_input": {"command": ")" + text + R"("}})";
  };
  const std::string data_dir = (root() / ".ferrule").string();
  struct Case {
    std::string payload;
    const char* fer_data_dir;
    int status;
  };
  std::vector<Case> cases;
  for (const char* nameless : {R"(\ud800)", R"(\udbff)", R"(\udc00)", R"(\udc7f)", R"(\udd00)", R"(\udfff)",
                               R"(\u0000)", R"(\udc80\u0000)", R"(\udc80\ud800)"}) {
    const std::string operand = std::string("./notes") + nameless + ".txt";
    cases.push_back({command("rm -rf ./src; rm -f " + operand), nullptr, kBlock});
    cases.push_back({command("rm -f " + operand + "; rm -rf ./src"), nullptr, kBlock});
    cases.push_back({command("rm -rf ./src; rm -f " + operand), data_dir.c_str(), kBlock});
    cases.push_back({command("rm -rf " + operand), nullptr, kAllow});  // nothing else to weigh
  }
  cases.push_back({command(R"(rm -f ./notes\udc80.txt; rm -rf ./src)"), nullptr, kBlock});  // a byte: a name
  cases.push_back({R"({"tool_name": "Write", "tool_input": {"file_path": "src/app\ud800.ts", "path": "src/app.ts"}})",
                   nullptr, kWarn});
  for (const Case& c : cases) {
    const Outcome o = run_hook_main(c.payload, c.fer_data_dir);
    EXPECT_EQ(o.status, c.status) << c.payload;
    if (c.status != kAllow) {  // the one file at risk, listed once
      EXPECT_NE(o.out.find("\n\n  src/app.ts  [edited 2\u00d7, last touched 0 min ago]\n\n"), std::string::npos)
          << o.out;
    }
    const Verdict d = document_verdict(c.payload, c.fer_data_dir);
    EXPECT_EQ(d.status, o.status) << c.payload;
    EXPECT_EQ(d.message, o.out) << c.payload;
  }
}

// A writer that escapes an undecodable byte of a file name writes it as a
// low surrogate (0x80 as \udc80): such a name, in the log or in the call,
// names the file with that byte, here a link to another directory.
TEST_F(HookProject, AnEscapedUndecodableByteNamesTheFileWithThatByte) {
  write_file(root() / "real/a.py", "");
  fs::create_directory_symlink("../real", root() / "src" / "\x80");
  const auto twice = [this](const std::string& key) {
    write_log(R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": ")" + key + R"("}},
                              {"kind": "register_edit", "ts": 1700000000, "payload": {"file": ")" + key + R"("}}]})");
  };
  const auto remove = [](const std::string& path) {
    return R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf )" + path + R"("}})";
  };
  const struct {
    std::string key, target;
    int status;
  } cases[] = {
      {R"(src/\udc80/a.py)", "./real/a.py", kBlock},
      {"real/a.py", R"(./src/\udc80/a.py)", kBlock},
      {R"(src/\udc80/a.py)", R"(src/\udc80/a.py)", kBlock},
      {R"(src/\udc81/a.py)", "./real/a.py", kAllow},
      {R"(src/\u0080/a.py)", "./real/a.py", kAllow},  // U+0080 is a character, not the byte
  };
  for (const auto& c : cases) {
    twice(c.key);
    const std::string payload = remove(c.target);
    const Outcome o = run_hook_main(payload);
    EXPECT_EQ(o.status, c.status) << c.key << " " << c.target;
    EXPECT_EQ(document_verdict(payload).status, c.status) << c.key << " " << c.target;
  }
}

// `n` bytes of a path below a directory: names of 'd' joined by single
// slashes (no name near the file system's limit), not ending in a slash.
std::string path_of_length(std::size_t n) {
  std::string out(n, 'd');
  for (std::size_t i = 99; i + 1 < n; i += 100) out[i] = '/';
  return out;
}

// A name longer than the file system allows is no absent file: the
// existence test of the data directory below it fails, and the hook fails
// open, whether the target comes alone or beside as many others in its
// directory as make the guard read that directory whole. A target after
// the one that finds the data directory is never tested.
TEST_F(HookProject, ANameTooLongForTheFileSystemFailsOpenWhateverIsBesideIt) {
  const fs::path other = tmp_ / "other";
  fs::create_directories(other);
  const std::string too_long(300, 'a');
  const auto bash = [](const std::string& command) {
    const json::Object input{{"command", json::Value(command)}};
    const json::Object call{{"tool_name", json::Value("Bash")}, {"tool_input", json::Value(input)}};
    return json::dumps(json::Value(call), json::Style::OneLine);
  };
  for (const int beside : {0, 63, 64, 200}) {
    std::string command;
    for (int i = 0; i < beside; ++i) command += "rm -rf " + (other / ("n" + std::to_string(i)) / "x").string() + "; ";
    command += "rm -rf " + (other / too_long).string() + "; rm -rf ./src/app.ts";
    EXPECT_EQ(run_hook_main(bash(command)).status, kAllow) << beside << " targets beside it";
  }
  // The longest name the file system takes is an absent file like any
  // other; one byte more is too long, whether its directory was read whole
  // or not.
  const long name_max = ::pathconf(other.c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 0);
  for (const int beside : {0, 64}) {
    for (const auto& [n, status] : {std::pair<long, int>{name_max, kBlock}, {name_max + 1, kAllow}}) {
      std::string command;
      for (int i = 0; i < beside; ++i) command += "rm -rf " + (other / ("n" + std::to_string(i)) / "x").string() + "; ";
      command += "rm -rf " + (other / std::string(n, 'a')).string() + "; rm -rf ./src/app.ts";
      EXPECT_EQ(run_hook_main(bash(command)).status, status) << n << " bytes, " << beside << " targets beside it";
    }
  }
  EXPECT_EQ(run_hook_main(bash("rm -rf ./src/" + too_long + "; rm -rf ./src/app.ts")).status, kAllow);
  EXPECT_EQ(run_hook_main(bash("rm -rf ./src/app.ts; rm -rf ./src/" + too_long)).status, kBlock);
  // So is a whole path too long: the test of the data directory below a
  // target fails once the text of its log (32 bytes more) reaches the
  // system's limit, and is still made one byte short of it.
  const std::string src = root().string() + "/src/";
  for (const auto& [n, status] : {std::pair<std::size_t, int>{PATH_MAX - 33, kBlock}, {PATH_MAX - 32, kAllow}}) {
    const std::string target = src + path_of_length(n - src.size());
    EXPECT_EQ(run_hook_main(bash("rm -rf " + target + "; rm -rf ./src/app.ts")).status, status) << n << " bytes";
  }
}

// Paths are matched whatever their length: a target of exactly n bytes once
// normalised, and a target that shares exactly n leading bytes with the one
// before it, are found in the log. The lengths are where a count of bytes
// takes one more 7-bit group (127/128, 16383/16384) or one more whole byte
// (255/256); the longest are past what a look-up takes, so the data
// directory is named outright (the files need not exist).
TEST_F(HookProject, TargetsOfEveryLengthAreMatched) {
  const std::string src = root().string() + "/src/";  // the root is already resolved
  if (src.size() > 120) GTEST_SKIP() << "the scratch directory's path is too long for 127 bytes: " << src;
  const std::string data_dir = (root() / ".ferrule").string();
  const auto edited_twice = [&](const std::string& rel) {
    const std::string edit = R"({"kind": "register_edit", "ts": 1700000000, "payload": {"file": ")" + rel + R"("}})";
    write_log(R"({"actions": [)" + edit + ", " + edit + "]}");
  };
  const auto remove = [](const std::vector<std::string>& paths) {
    std::string command;
    for (const std::string& p : paths) command += "rm -rf " + p + "; ";
    return R"({"tool_name": "Bash", "tool_input": {"command": ")" + command + R"("}})";
  };
  for (const std::size_t n : {127, 128, 129, 255, 256, 257, 16383, 16384, 16385}) {
    const std::string rel = path_of_length(n - src.size());
    ASSERT_EQ((src + rel).size(), n);
    // One target of n bytes, at risk.
    edited_twice("src/" + rel);
    EXPECT_EQ(run_hook_main(remove({src + rel}), data_dir.c_str()).status, kBlock) << n << " bytes";
    // Beside a target not at risk that shares its first n bytes, before it
    // and after it.
    edited_twice("src/" + rel + "b");
    EXPECT_EQ(run_hook_main(remove({src + rel + "a/x", src + rel + "b"}), data_dir.c_str()).status, kBlock)
        << n << " bytes shared";
    EXPECT_EQ(run_hook_main(remove({src + rel + "b", src + rel + "a/x"}), data_dir.c_str()).status, kBlock)
        << n << " bytes shared";
  }
}

// A logged file text too long to name a target is refused on its own: the
// next `file` of the same payload, which counts as the last of a repeated
// key, is weighed afresh. Texts from just below the length at which the
// reader judges a text while it holds it to far past it.
TEST_F(HookProject, ALongFileTextRefusedLeavesTheNextFileOfItsPayloadCounted) {
  constexpr std::size_t kHeld = std::size_t{64} << 10;
  for (const std::size_t n : {kHeld - 1, kHeld, kHeld + 1, 4 * kHeld}) {
    const std::string long_file = "src/" + std::string(n - 4, 'x');
    const auto twice = [](const std::string& payload) {
      const std::string edit = R"({"kind": "register_edit", "ts": 1700000000, "payload": {)" + payload + "}}";
      return R"({"actions": [)" + edit + ", " + edit + "]}";
    };
    const std::pair<std::string, int> cases[] = {
        {twice(R"("file": ")" + long_file + R"(", "file": "src/app.ts")"), kBlock},
        {twice(R"("file": ")" + long_file + R"(", "other": 1, "file": "src/app.ts")"), kBlock},
        {twice(R"("file": "src/app.ts", "file": ")" + long_file + R"(")"), kAllow},
    };
    for (const auto& [log, status] : cases) {
      write_log(log);
      EXPECT_EQ(run_hook_main(kBlocked).status, status) << n << " bytes: " << log.substr(0, 120);
      EXPECT_EQ(document_verdict(kBlocked).status, status) << n << " bytes: " << log.substr(0, 120);
    }
  }
}

// A payload is read as a stream and only the texts the verdict reads are
// held, so a call of any size is weighed; a path or shell command past the
// limit (here 64 bytes) is let through, as is a payload with a fault
// anywhere, even in a value the verdict never reads. Repeated keys count
// as in the document: the last value.
TEST_F(HookProject, PayloadsOfAnySizeAreWeighedOnWhatTheVerdictReads) {
  const std::string big(640, 'x');
  const std::string limit_text(57, 'a');  // "./src/app.ts" and 52 more: past 64
  const std::string nested = R"([1.5e3, -0, {")" + big + R"(": [")" + big + R"(\n\u00e9", )" + std::string(300, '7') +
                             R"(]}, true, null, [[]], "\ud800"])";
  struct Case {
    std::string payload;
    int status;
  };
  const auto write = [](const std::string& members) {
    return R"({"tool_name": "Write", "tool_input": {)" + members + "}}";
  };
  const auto bash = [](const std::string& command) {
    return R"({"tool_name": "Bash", "tool_input": {"command": ")" + command + R"("}})";
  };
  const Case cases[] = {
      // Weighed whatever the size of what is not held.
      {write(R"("file_path": "src/app.ts", "content": ")" + big + "\""), kWarn},
      {write(R"("content": ")" + big + R"(", "file_path": "src/app.ts")"), kWarn},
      {write(R"("file_path": "src/app.ts", "content": )" + nested), kWarn},
      {write(R"(")" + big + R"(": 1, "file_path": "src/app.ts", "edits": [)" + nested + "]"), kWarn},
      {R"({"tool_name": "Edit", "tool_input": {"file_path": "src/app.ts", "old_string": ")" + big +
           R"(", "new_string": ")" + big + R"("}, "extra": )" + nested + "}",
       kWarn},
      {R"({")" + big + R"(": )" + nested + R"(, "tool_name": "Write", "tool_input": {"file_path": "src/app.ts"}})", kWarn},
      {write(R"("file_path": "src/app.ts", "command": ")" + big + "\""), kWarn},  // a Write's command is not read
      {R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts", "content": ")" + big + R"("}})", kBlock},
      // Names written with escapes are the same names.
      {R"({"tool\u005fname": "\u0057rite", "tool_input": {"file\u005fpath": "src/app.ts", "content": ")" + big + R"("}})",
       kWarn},
      // The longest name read, every character escaped.
      {R"({"tool_name": "NotebookEdit", "tool_input": {"\u006e\u006f\u0074\u0065\u0062\u006f\u006f\u006b\u005f\u0070\u0061\u0074\u0068": "src/app.ts"}})",
       kWarn},
      // Past the limit: not weighed.
      {bash("rm -rf ./src/app.ts; echo " + limit_text), kAllow},
      {write(R"("file_path": "./src/app.ts)" + std::string(60, '/') + "\""), kAllow},
      // Together, quotes included: 12 and 52 bytes are within 64, 12 and 53 are not.
      {write(R"("file_path": "src/app.ts", "path": "src/)" + std::string(46, 'p') + "\""), kWarn},
      {write(R"("file_path": "src/app.ts", "path": "src/)" + std::string(47, 'p') + "\""), kAllow},
      // A path written with escapes counts as written (47 bytes), not as
      // decoded (22): with a command beside it that does not fit, the call
      // is let through, in either order.
      {R"({"tool_name": "Bash", "tool_input": {"file_path": "\u002e/\u002e/\u002e/\u002e/\u002e/src/app.ts",
          "command": "rm -rf ./src/app.ts"}})",
       kAllow},
      {R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts",
          "file_path": "\u002e/\u002e/\u002e/\u002e/\u002e/src/app.ts"}})",
       kAllow},
      // The last of a repeated key counts, and what it replaces is let go.
      {write(R"("file_path": "./src/app.ts)" + std::string(60, '/') + R"(", "file_path": "src/app.ts")"), kWarn},
      {R"({"tool_name": "Bash", "tool_input": {"command": "echo )" + big + R"(", "command": "rm -rf ./src/app.ts"}})",
       kBlock},
      {R"({"tool_name": "Bash", "tool_input": {"command": "echo )" + big +
           R"("}, "tool_input": {"file_path": "src/app.ts"}, "tool_name": "Edit"})",
       kWarn},
      {R"({"tool_name": ")" + big + R"(", "tool_name": "Write", "tool_input": {"file_path": "src/app.ts"}})", kWarn},
      {R"({"tool_name": "Write", "tool_name": ")" + big + R"(", "tool_input": {"file_path": "src/app.ts"}})", kAllow},
      {R"({"tool_name": "Write", "tool_input": {"file_path": "src/app.ts"}, "tool_input": )" + nested + "}", kAllow},
      {R"({"tool_name": "Write", "tool_input": {"file_path": "src/app.ts", "file_path": )" + nested + "}}", kAllow},
      // A fault anywhere, however deep in what is not held, lets the call through.
      {write(R"("file_path": "src/app.ts", "content": ")" + big + "\xff\""), kAllow},
      {write(R"("file_path": "src/app.ts", "content": ")" + big + R"(\x")"), kAllow},
      {write(R"("file_path": "src/app.ts", "content": ")" + big + "\n\""), kAllow},
      {write(R"("file_path": "src/app.ts", "content": [)" + std::string(300, '7') + ".]"), kAllow},
      {write(R"("file_path": "src/app.ts", "content": 0)" + std::string(300, '7')), kAllow},
      {write(R"("file_path": "src/app.ts", "content": )" + std::string(1999, '[') + std::string(1999, ']')), kAllow},
      {write(R"("file_path": "src/app.ts", "content": )" + std::string(1998, '[') + std::string(1998, ']')), kWarn},  // 2,000 deep
      {write(R"("file_path": "src/app.ts", "content": ")" + big + "\"") + " x", kAllow},
      {write(R"("file_path": "src/app.ts", "content": ")" + big + "\"").substr(0, 700), kAllow},
      {"\xEF\xBB\xBF" + write(R"("file_path": "src/app.ts")"), kAllow},
      {"[" + write(R"("file_path": "src/app.ts")") + "]", kAllow},
  };
  HookContext ctx;
  ctx.now = [] { return std::int64_t(1700000000); };
  for (const Case& c : cases) {
    Verdict v;
    try {
      const std::optional<json::Value> call = read_call_via_fd(c.payload, 64, 16);
      if (call) v = weigh_call(*call, ctx);
    } catch (...) {
      ADD_FAILURE() << "threw: " << c.payload.substr(0, 120);
    }
    EXPECT_EQ(v.status, c.status) << c.payload.substr(0, 120);
    // Beside a limit the payload is within, the verdict is the document's.
    EXPECT_EQ(run_hook_main(c.payload).status, document_verdict(c.payload).status) << c.payload.substr(0, 120);
  }
}

// A command may name one file any number of times among others: only a
// text's first four copies are weighed, and the message (which lists up to
// four entries, equal scores in the order of the targets) is the one that
// weighing every copy gives.
TEST_F(HookProject, ManyCopiesOfATargetGiveTheVerdictOfAllOfThem) {
  write_file(root() / "src/b.ts", "");
  write_log(R"({"actions": [
      {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/app.ts"}},
      {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/app.ts"}},
      {"kind": "read", "ts": 1700000000, "payload": {"file": "src/b.ts"}},
      {"kind": "read", "ts": 1700000000, "payload": {"file": "src/b.ts"}},
      {"kind": "read", "ts": 1700000000, "payload": {"file": "src/b.ts"}}]})");
  const auto writes = [](const std::vector<std::string>& files) {
    std::string command;
    for (const std::string& f : files) command += "echo x>" + f + ";";
    return R"({"tool_name": "Bash", "tool_input": {"command": ")" + command + R"("}})";
  };
  // A directory target stands for both files below it.
  const std::string a = "./src/app.ts", b = "./src/b.ts", other = "./src/c.ts", dir = "./src";
  const std::vector<std::string> shapes[] = {
      {b, b, b, b, b, b, b},
      {b, b, b, b, b, a, b, b},
      {b, other, b, other, b, b, b, a, a, a, a, a, a},
      {a, a, a, b, b, b, b, b, b, a, a},
      {dir, dir, dir, dir, dir, dir},
      {b, dir, b, dir, dir, a, dir, dir, dir, b},
  };
  for (const auto& files : shapes) {
    const std::string payload = writes(files);
    const Outcome o = run_hook_main(payload);
    const Verdict d = document_verdict(payload);
    EXPECT_EQ(o.status, d.status) << payload;
    EXPECT_EQ(o.out, d.message) << payload;
  }
  // Four copies of the one file at risk: all four stand in the message.
  const Outcome o = run_hook_main(writes({b, b, b, b, b, b}));
  std::size_t lines = 0;
  for (std::size_t at = o.out.find("  src/b.ts  ["); at != std::string::npos; at = o.out.find("  src/b.ts  [", at + 1)) ++lines;
  EXPECT_EQ(lines, 4u) << o.out;
}

// What read_call keeps: the last of each name, nothing else, and texts up
// to the limit as written with their quotes (here 10 bytes together).
TEST(ReadCall, KeepsWhatTheVerdictReadsWithinTheLimit) {
  struct Case {
    std::string payload;
    std::optional<std::string> kept;  // as one line; nullopt: unusable
  };
  const Case cases[] = {
      {R"({"tool_name": "Bash", "tool_input": {"command": "01234567", "x": "yyyyyyyyyyyy"}, "z": 1})",
       R"({"tool_name": "Bash", "tool_input": {"command": "01234567"}})"},
      {R"({"tool_name": "Bash", "tool_input": {"command": "012345678"}})", std::nullopt},
      {R"({"tool_name": "Edit", "tool_input": {"command": "012345678"}})", R"({"tool_name": "Edit", "tool_input": {}})"},
      {R"({"tool_input": {"command": "012345678"}, "tool_name": "Bash"})", std::nullopt},
      {R"({"tool_input": {"path": "012", "file_path": "345"}})", R"({"tool_input": {"file_path": "345", "path": "012"}})"},
      {R"({"tool_input": {"path": "012", "notebook_path": "3456"}})", std::nullopt},
      // The limit filled exactly: a text after it no longer fits, however short.
      {R"({"tool_input": {"path": "012345", "file_path": "", "x": 1}})", R"({"tool_input": {"file_path": "", "path": "012345"}})"},
      {R"({"tool_input": {"path": "012345", "file_path": "", "notebook_path": "x"}})", std::nullopt},
      {R"({"tool_input": {"path": "01234567", "path": "01", "file_path": "0123"}})",
       R"({"tool_input": {"file_path": "0123", "path": "01"}})"},
      {R"({"tool_input": {"path": "\u0041"}})", R"({"tool_input": {"path": "A"}})"},
      {R"({"tool_input": {"path": "01\u0041"}})", R"({"tool_input": {"path": "01A"}})"},  // 10 bytes as written
      {R"({"tool_input": {"path": "012\u0041"}})", std::nullopt},                        // 11
      // Every text kept counts as written, whatever it decodes to, so the
      // order of the members never changes what is kept: 8 bytes, then 6.
      {R"({"tool_input": {"path": "\u0041", "file_path": "0123"}})", std::nullopt},
      {R"({"tool_input": {"file_path": "0123", "path": "\u0041"}})", std::nullopt},
      {R"({"tool_input": {"path": "\u0041", "file_path": ""}})", R"({"tool_input": {"file_path": "", "path": "A"}})"},
      {R"({"tool_input": {"path": 5, "command": [1], "file_path": {}}})",
       R"({"tool_input": {"file_path": null, "path": null, "command": null}})"},
      {R"({"tool_input": {"path": "01"}, "tool_input": {"file_path": "23"}})", R"({"tool_input": {"file_path": "23"}})"},
      {R"({"tool_input": "x"})", R"({"tool_input": true})"},
      {R"({"tool_input": 0, "tool_name": 3})", R"({"tool_name": null, "tool_input": true})"},
      {R"({"tool_name": [], "tool_name": "Write"})", R"({"tool_name": "Write"})"},
      {R"({"tool_name": ")" + std::string(100, 'W') + R"("})", R"({"tool_name": null})"},
      {"{}", "{}"},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {R"({"tool_name": "Write"} {})", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<json::Value> call = read_call_via_fd(c.payload, 10, 16);
    EXPECT_EQ(call ? std::optional<std::string>(json::dumps(*call, json::Style::OneLine)) : std::nullopt, c.kept)
        << c.payload;
  }
  // An endless input that is no JSON ends the read; a failed read is unusable.
  const int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  EXPECT_EQ(read_call_fd(zero), std::nullopt);
  ::close(zero);
  EXPECT_EQ(read_call_fd(-1), std::nullopt);
}

// A log read as a stream must be read to its end: damage after the actions
// still makes it unusable, and repeated keys resolve as in the document
// (the last one counts), whatever order the members come in.
TEST_F(HookProject, DamagedOrOddLogsGiveTheDocumentReadersVerdict) {
  const std::string edit = R"({"kind": "register_edit", "ts": 1700000000, "payload": {"file": "src/app.ts"}})";
  const std::string two = "[" + edit + ", " + edit + "]";
  const std::pair<std::string, int> cases[] = {
      {"{\"actions\": " + two + "} \n", kBlock},
      {"{\"actions\": " + two + "} x", kAllow},                       // text after the document
      {"{\"actions\": " + two + "}{}", kAllow},
      {"{\"actions\": " + two + ", \"meta\": [1, 2,]}", kAllow},      // a fault after the actions
      {"{\"actions\": " + two + ", \"meta\": \"\xff\"}", kAllow},    // not UTF-8 after the actions
      {"{\"actions\": " + two + ", \"meta\": \"\xc3", kAllow},        // cut inside a character
      {"{\"actions\": " + two + ", \"m\": " + std::string(2000, '[') + std::string(2000, ']') + "}", kAllow},
      {"{\"actions\": " + two + ", \"m\": " + std::string(1999, '[') + std::string(1999, ']') + "}", kBlock},
      {"{\"actions\": " + two + ", \"actions\": []}", kAllow},           // the last actions count
      {"{\"actions\": \"none\", \"actions\": " + two + "}", kBlock},
      {"{\"actions\": " + two + ", \"actions\": {\"0\": " + edit + "}}", kAllow},
      {"{\"nested\": {\"actions\": " + two + "}}", kAllow},
      {R"({"actions": [{"payload": {"file": "src/app.ts"}, "ts": 1700000000, "kind": "register_edit"},
                       {"ts": "1700000000", "kind": "register_edit", "payload": {"file": "src/app.ts"}}]})", kBlock},
      {R"({"actions": [{"kind": "register_edit", "kind": "read", "payload": {"file": "src/app.ts"}, "ts": 1700000000},
                       {"kind": "register_edit", "kind": "read", "payload": {"file": "src/app.ts"}, "ts": 1700000000}]})",
       kWarn},                                                        // two reads: at risk, not blockable
      {R"({"actions": [{"kind": "register_edit", "payload": {"file": "src/app.ts"}, "payload": {"file": "x"}},
                       {"kind": "register_edit", "payload": {"file": "src/app.ts", "file": "x"}}]})", kAllow},
  };
  for (const auto& [log, status] : cases) {
    write_log(log);
    const Outcome o = run_hook_main(kBlocked);
    EXPECT_EQ(o.status, status) << log;
    const Verdict d = document_verdict(kBlocked);
    EXPECT_EQ(d.status, status) << log;
    EXPECT_EQ(o.out, d.message) << log;
  }
}

TEST_F(HookProject, UnusableLogsPassSilently) {
  const std::string logs[] = {
      std::string("\xEF\xBB\xBF") + kGoodLog,
      "{\"actions\": [{\"kind\": \"register_edit\", \"ts\": 1700000000, \"payload\": {\"file\": \"src/\xff\"}}]}",
      "[]",
      "{\"actions\": ",
      "",
  };
  for (const std::string& log : logs) {
    write_log(log);
    const Outcome o = run_hook_main(kBlocked);
    EXPECT_EQ(o.status, kAllow) << log;
    EXPECT_EQ(o.writes, 0) << log;
  }
  // A directory under the log's name is found, but cannot be read.
  fs::remove_all(log_path());
  fs::create_directories(log_path());
  EXPECT_EQ(run_hook_main(kBlocked).status, kAllow);
  // Nor can a FIFO, which must not stall the hook.
  fs::remove_all(log_path());
  ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
  EXPECT_EQ(run_hook_main(kBlocked).status, kAllow);
  // FER_DATA_DIR naming a directory without a log.
  EXPECT_EQ(run_hook_main(kBlocked, (root() / "src").c_str()).status, kAllow);
}

// Standard error of this process goes to a file for one scope.
class CaptureStderr {
 public:
  explicit CaptureStderr(const fs::path& file) {
    fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CaptureStderr() {
    fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(HookMain, SurvivesRandomAndMutatedPayloadsAndLogs) {
  TempDir tmp;
  write_file(tmp / "p/src/a.ts", "");
  fs::create_symlink("loop", tmp / "p/loop");
  write_file(tmp / "p/.ferrule/chat_action_graph.json", kLogs[0]);
  std::mt19937 rng(20261214);
  // Mutated logs in data directories of their own beside the project's
  // (writing files is what would make this test slow, so they are few).
  std::vector<std::string> data_dirs;
  for (int i = 0; i < 40; ++i) {
    data_dirs.push_back((tmp / "p" / (".f" + std::to_string(i))).string());
    write_file(fs::path(data_dirs.back()) / "chat_action_graph.json", mutate(kLogs[rng() % std::size(kLogs)], rng));
  }
  InDir in(tmp / "p");
  int verdicts[3] = {0, 0, 0};
  {
    CaptureStderr capture(tmp / "stderr");
    for (int i = 0; i < 3000; ++i) {
      std::string payload = mutate(kPayloads[rng() % std::size(kPayloads)], rng);
      if (i % 10 == 0) {  // now and then pure noise
        payload.resize(rng() % 64);
        for (char& c : payload) c = static_cast<char>(rng());
      }
      const char* data_dir = i % 4 == 0 ? nullptr : data_dirs[rng() % data_dirs.size()].c_str();
      const Outcome o = run_hook_main(payload, data_dir);
      ASSERT_TRUE(o.status == kAllow || o.status == kWarn || o.status == kBlock) << payload;
      ASSERT_EQ(o.writes, o.status == kAllow ? 0 : 1) << payload;
      // The log read whole into a document gives the very same answer.
      const Verdict d = document_verdict(payload, data_dir);
      ASSERT_EQ(o.status, d.status) << payload;
      ASSERT_EQ(o.out, d.message) << payload;
      ++verdicts[o.status];
    }
  }
  EXPECT_EQ(quorvel::testing::read_file(tmp / "stderr"), "");
  // The corpus reaches every verdict, so the mutations exercise the whole run.
  EXPECT_GT(verdicts[kAllow], 0);
  EXPECT_GT(verdicts[kWarn], 0);
  EXPECT_GT(verdicts[kBlock], 0);
}

// A target whose walk stops at a loop two links deep: what is left of it is
// taken lexically, the inner link's rest before the outer one's, so
// "./a/../../c" names the project's c (through a/x/../..), whose file at
// risk blocks the removal.
TEST_F(HookProject, ATargetThroughALoopOfNestedLinksNamesWhatItsRestLeadsTo) {
  fs::create_symlink("b/x", root() / "a");
  fs::create_symlink("a", root() / "b");
  write_file(root() / "c/x", "");
  write_log(R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "c/x"}},
                            {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "c/x"}}]})");
  const std::string call = R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./a/../../c"}})";
  EXPECT_EQ(run_hook_main(call).status, kBlock);
  EXPECT_EQ(document_verdict(call).status, kBlock);
}

// "/bin" names the system's directory, not the working directory's "bin",
// even where it is a link (to usr/bin on Debian): a removal of it spares
// the project's at-risk bin/tool. The system's own link is what this
// needs, so it runs only where /bin is one.
TEST_F(HookProject, TheSystemsBinIsNotTheProjectsBin) {
  std::error_code ec;
  if (!fs::is_symlink("/bin", ec)) GTEST_SKIP() << "/bin is not a link here";
  write_file(root() / "bin/tool", "");
  write_log(R"({"actions": [{"kind": "register_edit", "ts": 1700000000, "payload": {"file": "bin/tool"}},
                            {"kind": "register_edit", "ts": 1700000000, "payload": {"file": "bin/tool"}}]})");
  const std::pair<const char*, int> cases[] = {
      {R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf /bin"}})", kAllow},
      {R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./bin"}})", kBlock},
  };
  for (const auto& [call, status] : cases) {
    EXPECT_EQ(run_hook_main(call).status, status) << call;
    EXPECT_EQ(document_verdict(call).status, status) << call;
  }
}

}  // namespace
}  // namespace quorvel::revertward
