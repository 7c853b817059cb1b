// End to end: the real `ferc-zoruro` with a recording stand-in for the
// `zoruro` command line on PATH. Each test installs its own copy of the
// launcher (its data directory lies beside it) and of the stand-in, which
// writes the argument vector, environment and working directory it was
// given next to itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace ferc_zoruro_e2e {
namespace {

namespace fs = std::filesystem;
namespace json = quorvel::json;
using quorvel::e2e::Result;
using quorvel::e2e::RunOptions;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;

const std::string kSeparator = "\n\n---\n\nUser question: ";
const std::string kInstructions =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. Include relevant "
    "code snippets in your response when they help explain the answer. Reference specific file "
    "paths and line numbers. Do not edit any files.";

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t j = s.find('\0', i);
    parts.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

class FercZoruroEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    quorvel::e2e::install_programs(bin(), {"ferc-zoruro", "packwright"});
    fs::create_directories(stand_in_dir());
    fs::copy_file(fs::path(QUORVEL_TESTS_BIN_DIR) / "zoruro_stand_in", stand_in_dir() / "zoruro");
    spit(project() / "src/auth/login.py",
         "import os\nfrom app.db import session\n\n"
         "def handle_login(user):\n    return session.check(user)\n");
    spit(project() / "src/db.js",
         "const pg = require('pg');\nexport function query(sql) {\n  return pg(sql);\n}\n");
    spit(project() / "README.md", "# Demo\nA small project.\n");
    fs::create_directories(elsewhere());
  }

  fs::path bin() const { return tmp_ / "bin"; }
  fs::path graph_json() const { return bin() / "data" / "info_graph.json"; }
  fs::path stand_in_dir() const { return tmp_ / "stand-in"; }
  fs::path project() const { return tmp_ / "project"; }
  fs::path elsewhere() const { return tmp_ / "elsewhere"; }
  std::string system_path() const { return "/usr/local/bin:/usr/bin:/bin"; }

  // Runs the launcher from `elsewhere()`, with the stand-in first on PATH
  // unless `with_zoruro` is false, and the session markers unset.
  Result launch(const std::vector<std::string>& args, bool with_zoruro = true,
                RunOptions opts = {}) {
    if (opts.cwd.empty()) opts.cwd = elsewhere();
    opts.env.emplace("PATH", with_zoruro ? stand_in_dir().string() + ":" + system_path()
                                         : system_path());
    for (const char* var : {"ZORUROCODE", "ZORURO_CODE_SESSION", "FER_CAPABILITY_INDEX",
                            "FERRULE_PROJECT_ROOT", "FER_QUERY"}) {
      opts.env.emplace(var, std::nullopt);
    }
    return quorvel::e2e::run_program(bin() / "ferc-zoruro", args, opts);
  }

  // The packed context the launcher would send, from a dry run.
  std::string context(std::vector<std::string> args) {
    args.push_back("--dry-run");
    const Result r = launch(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.back(), '\n');
    return r.out.substr(0, r.out.size() - 1);
  }

  bool stand_in_ran() const { return fs::exists(stand_in_dir() / "argv"); }
  std::vector<std::string> recorded_argv() const { return split_nul(slurp(stand_in_dir() / "argv")); }
  std::vector<std::string> recorded_env() const { return split_nul(slurp(stand_in_dir() / "env")); }

  void store_graph(const std::string& bytes) { spit(graph_json(), bytes); }

  TempDir tmp_;
};

TEST_F(FercZoruroEndToEnd, FirstDryRunScansStoresAndPrintsTheContextWithoutZoruro) {
  ASSERT_FALSE(fs::exists(bin() / "data"));
  const Result first = launch({"-r", "../project", "--dry-run", "handle", "login"}, false);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string stored = slurp(graph_json());
  const json::Value g = json::parse(stored);
  const auto& obj = g.as_object();
  EXPECT_EQ(obj.at("root").as_string(), project().string());
  EXPECT_EQ(stored.back(), '}');
  const std::string head = "[ferc] No graph found \u2014 scanning " + project().string() +
                           " ...\n[ferc] Graph built in ";
  ASSERT_EQ(first.err.rfind(head, 0), 0u) << first.err;
  const std::string tail = "s: " + std::to_string(obj.at("node_count").as_int()) + " nodes, " +
                           std::to_string(obj.at("edge_count").as_int()) + " edges\n";
  ASSERT_GE(first.err.size(), head.size() + tail.size());
  EXPECT_EQ(first.err.substr(first.err.size() - tail.size()), tail);
  EXPECT_EQ(first.err.find('\n', head.size()), first.err.size() - 1);  // "X.Xs" then the counts
  EXPECT_NE(first.out.find("login.py"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.back(), '\n');

  // Later runs use the stored graph, whatever root they are given (one
  // line says so); with -v the pack is timed, and a dry run never announces
  // a launch.
  const Result again = launch({"handle", "login", "--dry-run", "-v", "-r", elsewhere().string()}, false);
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string note = "[ferc] Note: the stored graph was scanned from " + project().string() +
                           ", not " + elsewhere().string() +
                           " (one graph serves every project); to switch it, run: " +
                           (bin() / "fer").string() + " scan --root " + elsewhere().string() + "\n";
  ASSERT_EQ(again.err.rfind(note, 0), 0u) << again.err;
  const std::string timed = again.err.substr(note.size());
  EXPECT_EQ(timed.rfind("[ferc] Context packed in ", 0), 0u) << again.err;
  EXPECT_EQ(std::count(timed.begin(), timed.end(), '\n'), 1) << again.err;
  EXPECT_NE(timed.find("s (~"), std::string::npos);
  EXPECT_EQ(timed.substr(timed.size() - 9), " tokens)\n");
  EXPECT_NE(again.out.find("login.py"), std::string::npos) << again.out;
  EXPECT_EQ(slurp(graph_json()), stored);
  EXPECT_FALSE(stand_in_ran());

  // The same pack as the packer's own program gives on the shared graph
  // with the same (default) budget and file limit, also when nothing scores
  // and whole graph nodes stand in for the answer.
  RunOptions in_project;
  in_project.cwd = project();
  for (const char* question : {"handle login", "zzqx"}) {
    const Result packed = quorvel::e2e::run_program(bin() / "packwright", {question}, in_project);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const Result dry = launch({"--dry-run", question}, false, in_project);
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, packed.out);
    // The first run packed from the fresh scan; the same text.
    if (std::string(question) == "handle login") {
      EXPECT_EQ(first.out, packed.out);
    }
    // And a first use packs exactly so, whole nodes standing in included.
    fs::remove_all(bin() / "data");
    const Result fresh = launch({"--dry-run", question}, false, in_project);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.err.find("[ferc] Graph built in "), std::string::npos) << fresh.err;
    EXPECT_EQ(fresh.out, packed.out) << question;
  }
}

TEST_F(FercZoruroEndToEnd, ZoruroReceivesTheExactPromptArgumentsEnvironmentAndDirectory) {
  const std::string ctx = context({"-r", project().string(), "handle  login"});
  spit(stand_in_dir() / "exit_status", "42\n");
  RunOptions opts;
  // launch() only unsets the session markers when a test does not set them.
  opts.env = {{"ZORUROCODE", "1"}, {"ZORURO_CODE_SESSION", "abc"}, {"QUORVEL_MARK", "kept as is"}};
  opts.stdin_data = "typed ahead\n";
  const Result r = launch({"-v", "-r", project().string(), "  handle  login ", "\u3000"}, true, opts);
  EXPECT_EQ(r.status, 42) << r.err;  // Zoruro's status is the launcher's
  EXPECT_EQ(r.out, "zoruro stand-in ran\n");
  // The launcher's lines are out before the stand-in writes its own.
  EXPECT_EQ(r.err.rfind("[ferc] Context packed in ", 0), 0u) << r.err;
  const std::string launch_tail =
      "[ferc] Launching: zoruro -p ... --model zoruro-standard-4-6\nzoruro stand-in ran\n";
  ASSERT_GE(r.err.size(), launch_tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - launch_tail.size()), launch_tail);

  EXPECT_EQ(recorded_argv(),
            (std::vector<std::string>{"zoruro", "-p", ctx + kSeparator + "handle  login" + kInstructions,
                                      "--model", "zoruro-standard-4-6"}));
  EXPECT_EQ(slurp(stand_in_dir() / "cwd"), elsewhere().string());
  EXPECT_EQ(slurp(stand_in_dir() / "stdin"), "typed ahead\n");  // left for Zoruro

  // The environment is the launcher's own less the two session markers:
  // the test's environment with this run's changes.
  std::vector<std::string> expected;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const std::vector<std::string> changed = {"PATH", "ZORUROCODE", "ZORURO_CODE_SESSION",
                                              "QUORVEL_MARK", "FER_CAPABILITY_INDEX",
                                              "FERRULE_PROJECT_ROOT", "FER_QUERY"};
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) expected.push_back(entry);
  }
  expected.push_back("PATH=" + stand_in_dir().string() + ":" + system_path());
  expected.push_back("QUORVEL_MARK=kept as is");
  std::vector<std::string> got = recorded_env();
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(FercZoruroEndToEnd, EachOptionShapesTheCall) {
  const std::string ctx = context({"-r", project().string(), "login"});
  const std::vector<std::string> head = {"zoruro", "-p", ctx + kSeparator + "login" + kInstructions};
  struct Row {
    std::vector<std::string> options;
    std::vector<std::string> tail;  // after the prompt
  };
  const Row rows[] = {
      {{}, {"--model", "zoruro-standard-4-6"}},
      {{"-m", "zoruro-mini"}, {"--model", "zoruro-mini"}},
      {{"--json"}, {"--model", "zoruro-standard-4-6", "--output-format", "json"}},
      {{"--no-permissions"}, {"--model", "zoruro-standard-4-6", "--dangerously-skip-permissions"}},
      {{"--no-session"}, {"--model", "zoruro-standard-4-6", "--no-session-persistence"}},
      {{"--no-session", "--no-permissions", "--json", "-m", "m"},
       {"--model", "m", "--output-format", "json", "--dangerously-skip-permissions",
        "--no-session-persistence"}},
  };
  for (const Row& row : rows) {
    fs::remove(stand_in_dir() / "argv");
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"login", "--project-root", project().string()});
    const Result r = launch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zoruro stand-in ran\n");  // nothing of its own without -v
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(recorded_argv(), expected);
  }

  // The budget and the file limit reach the pack; both spellings agree,
  // and no range is enforced.
  const std::string r = "-r" + project().string();
  EXPECT_EQ(context({r, "login", "-b", "300"}), context({r, "login", "--budget=300"}));
  EXPECT_NE(context({r, "login", "-b", "300"}), ctx);
  EXPECT_NE(context({r, "login", "--max-files", "1"}), ctx);
  for (const char* value : {"0", "-1"}) {
    const Result odd = launch({r, "login", "--dry-run", "--budget", value, "--max-files", value});
    EXPECT_EQ(odd.status, 0) << odd.err;
  }
}

// A FIFO or a device (a link to /dev/null; /dev/zero would never end) in
// place of the stored graph is a graph that cannot be loaded: the launcher
// says so at once instead of waiting on it or reading on into it.
TEST_F(FercZoruroEndToEnd, AStoredGraphThatIsNotARegularFileCannotBeLoaded) {
  fs::create_directories(graph_json().parent_path());
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "device");
    ASSERT_TRUE(quorvel::e2e::plant_special_file(graph_json(), fifo));
    RunOptions opts;
    opts.deadline = std::chrono::seconds(10);
    const Result r = launch({"q", "-r", project().string(), "--dry-run"}, true, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "[ferc] Error loading graph: cannot load graph " + graph_json().string() +
                         ": cannot read " + graph_json().string() + ": not a regular file\n");
  }
  EXPECT_FALSE(stand_in_ran());
}

TEST_F(FercZoruroEndToEnd, EveryFailureEndsBeforeZoruroWithItsMessage) {
  store_graph("{\"nodes\": [], \"edges\": []}");  // of no known project
  spit(project() / "notes.txt", "not a directory");
  const std::string big(60000, 'a');  // three such words exceed one argument's limit
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool with_zoruro;
    int status;
    std::string err_start;  // standard error begins with this
    std::string err_end;    // and ends with this
  };
  const Row rows[] = {
      {"option error", {"--budget", "1.5", "q"}, true, 2, "usage: ferc-zoruro ",
       "ferc-zoruro: error: argument --budget/-b: invalid int value: '1.5'\n"},
      {"no question", {}, true, 1,
       "Usage: ferc-zoruro [OPTIONS] \"your question here\"\nRun ferc-zoruro --help for full options.\n", ""},
      {"white space only", {" \t", "\u3000"}, true, 1, "Usage: ferc-zoruro [OPTIONS] ", ""},
      {"root is a file", {"q", "-r", "../project/notes.txt"}, true, 1,
       "[ferc] Error: project root does not exist: " + (project() / "notes.txt").string() + "\n", ""},
      {"empty root is the working directory", {"q", "-r", ""}, true, 0, "zoruro stand-in ran\n", ""},
      {"no zoruro", {"q"}, false, 1,
       "[ferc] Error: 'zoruro' binary not found in PATH.\n"
       "Install Zoruro Code CLI: https://zoruro.example/docs/code/install\n", ""},
      {"replacement fails", {big, big, big}, true, 1,
       "ferc-zoruro: error: cannot start zoruro: Argument list too long\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(stand_in_dir() / "argv");
    const Result r = launch(row.args, row.with_zoruro);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.status == 0 ? "zoruro stand-in ran\n" : "");
    EXPECT_EQ(r.err.rfind(row.err_start, 0), 0u) << r.err;
    ASSERT_GE(r.err.size(), row.err_end.size());
    EXPECT_EQ(r.err.substr(r.err.size() - row.err_end.size()), row.err_end);
    if (row.status != 0) {
      EXPECT_FALSE(stand_in_ran());
    }
  }

  // A stored graph that is not an object stops the run at the graph step.
  for (const char* bytes : {"[1, 2]", "null", "{\"nodes\": ["}) {
    store_graph(bytes);
    const Result r = launch({"q", "--dry-run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("[ferc] Error loading graph: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(stand_in_ran());

  // Summaries whose bytes are not UTF-8 fail the pack step: an error report.
  store_graph("{\"nodes\": [], \"edges\": []}");  // of no known project
  spit(project() / ".ferrule" / "structured_summaries.json", "{\"a.py\": \"caf\xe9\"}");
  const Result bad = launch({"q", "-r", project().string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("ferc-zoruro: error: ", 0), 0u) << bad.err;
  EXPECT_NE(bad.err.find("structured_summaries.json"), std::string::npos) << bad.err;
  EXPECT_FALSE(stand_in_ran());

  // Help goes to standard output and ends the run.
  const Result help = launch({"q", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 zoruro -p\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ferc_zoruro_e2e
