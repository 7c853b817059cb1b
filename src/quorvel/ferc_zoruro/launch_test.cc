// The launch sequence against stand-in operations: which steps run in
// which order, with which arguments, what each check writes, and how the
// graph step and the hand-over fail. The stored graph is real (files in a
// temporary install directory) so its first-scan write can be broken.
#include "quorvel/ferc_zoruro/launch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/fer/testing_internal.h"
#include "support/testing.h"

namespace quorvel::ferc_zoruro {
namespace {

using quorvel::testing::read_file;
using quorvel::testing::write_file;

// The fixture binds each Services member to a lambda that appends its step to calls_ ("load ",
// "scan(root) ", ...), so a test checks the order and arguments of the whole sequence as one
// string. Messages collect in out_ and err_, and the clock moves only when scan or pack advances
// now_.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(project() / "src" / "app.py", "def handle_login(user):\n    return user\n");
    s_.graph_json = [this] { return graph_json(); };
    s_.data_dir = [this] { return data_dir(); };
    s_.load_graph = [this] {
      calls_ += "load ";
      // Reads the real file, so a test steers ensure_graph between the stored graph and the scan
      // path by writing bytes there or removing the file.
      return packwright::load_stored_pack_graph_at(graph_json());
    };
    s_.scan = [this](const fs::path& root) {
      calls_ += "scan(" + root.string() + ") ";
      // Advances the clock by 12.34 s, which fixed_seconds(..., 1) prints as "12.3" in the "Graph
      // built in" line.
      now_ += std::chrono::milliseconds(12340);
      return scanweave::scan(root);
    };
    s_.store_graph = [](const fs::path& path, const scanweave::InfoGraph& graph) {
      // Uses the real writer, so a rename hook set by a test can break the store.
      scanweave::write_graph_json(path, graph);
    };
    s_.retrieve = [this](const json::Value& g, std::string_view q, std::int64_t files,
                         std::int64_t edges) {
      calls_ += "retrieve(" + std::string(q) + "," + std::to_string(files) + "," +
                std::to_string(edges) + ") ";
      EXPECT_TRUE(g.is_object());
      // Collects any "content" strings retrieval is handed. The first-scan test requires this to
      // stay empty, since the read-back map leaves node contents out.
      if (const json::Value* nodes = g.get("nodes")) {
        for (const json::Value& n : nodes->as_array()) {
          if (const json::Value* c = n.get("content")) handed_content_ += c->as_string();
        }
      }
      return fer::RetrieveResult{};
    };
    s_.load_summaries = [this](const fs::path& root) {
      calls_ += "summaries(" + root.string() + ") ";
      return json::Value(json::Object());
    };
    s_.pack = [this](const fer::RetrieveResult&, const json::Value&, const packwright::PackGraph&,
                     const fs::path& root, std::int64_t budget, std::int64_t max_files) {
      calls_ += "pack(" + root.string() + "," + std::to_string(budget) + "," +
                std::to_string(max_files) + ") ";
      // 126000 microseconds is 0.126 s, which the verbose line shows as "0.13s".
      now_ += std::chrono::microseconds(126000);
      return context_;
    };
    // The token estimate is the byte count: "# Pack\n\nbody" is 12 bytes and gives "~12 tokens",
    // and "# Pack\n" gives "~7".
    s_.estimate_tokens = [](std::string_view t) { return std::int64_t(t.size()); };
    s_.which = [this](std::string_view name) -> std::optional<fs::path> {
      calls_ += "which(" + std::string(name) + ") ";
      if (!zoruro_found_) return std::nullopt;
      return fs::path("/opt/bin/zoruro");
    };
    s_.replace_process = [this](const std::vector<std::string>& cmd,
                                const std::vector<std::string>& env) {
      calls_ += "replace ";
      cmd_ = cmd;
      env_ = env;
      // Returning replace_error_ (ENOENT by default) is what a failed replacement does, so launch
      // goes on to throw system_error.
      return replace_error_;
    };
    s_.environment = [] {
      // ZORURO_CODE_SESSION sits between two entries that are kept, so a test sees it dropped and
      // the other two still in order.
      return std::vector<std::string>{"PATH=/opt/bin", "ZORURO_CODE_SESSION=s1", "LANG=C"};
    };
    s_.now = [this] { return now_; };
    s_.out = [this](std::string_view t) { out_ += t; };
    s_.err = [this](std::string_view t) { err_ += t; };
  }
  // The file hooks are process-wide. Clearing them here keeps a broken rename or open from
  // reaching the next test, even after an ASSERT ends a test early.
  void TearDown() override {
    files::set_rename_hook_for_testing(nullptr);
    files::set_before_open_hook_for_testing(nullptr);
  }

  fs::path project() const { return tmp_ / "project"; }
  fs::path data_dir() const { return tmp_ / "install" / "data"; }
  // The data directory does not exist until a first scan creates it.
  fs::path graph_json() const { return data_dir() / "info_graph.json"; }

  int run_args(const std::vector<std::string>& args) { return run(args, s_); }

  quorvel::testing::TempDir tmp_;
  Services s_;
  std::string calls_, out_, err_;
  std::string handed_content_;  // the node contents retrieval was given
  // The default pack result. Tests set an empty or longer context before running when they need
  // one.
  std::string context_ = "# Pack\n";
  bool zoruro_found_ = true;
  int replace_error_ = ENOENT;
  std::vector<std::string> cmd_, env_;
  // Starts at the clock's epoch; only differences between readings are ever printed.
  std::chrono::steady_clock::time_point now_{};
};

// An empty argument list and words that are all white space both give an empty question. The
// second row also names a missing root, which shows the question check comes before the root
// check.
TEST_F(Launch, EmptyQuestionStopsBeforeAnythingElse) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"\u3000", " ", "-r", "/nonexistent"}}) {
    err_.clear();
    EXPECT_EQ(run_args(args), 1);
    EXPECT_EQ(err_,
              "Usage: ferc-zoruro [OPTIONS] \"your question here\"\n"
              "Run ferc-zoruro --help for full options.\n");
  }
  // No service ran, not even the graph load.
  EXPECT_EQ(calls_, "");
  EXPECT_EQ(out_, "");
}

// The rows are a regular file, and a path through a symlink with ".." and a missing last part. The
// error shows the resolved path: the link and ".." resolve to the project directory.
TEST_F(Launch, ProjectRootMustBeADirectoryAndIsShownResolved) {
  write_file(project() / "notes.txt", "x");
  fs::create_directory_symlink(project(), tmp_ / "link");
  const std::pair<std::string, fs::path> rows[] = {
      {(project() / "notes.txt").string(), project() / "notes.txt"},
      {(tmp_ / "link" / "src" / ".." / "missing").string(), project() / "missing"},
  };
  for (const auto& [root, shown] : rows) {
    err_.clear();
    EXPECT_EQ(run_args({"q", "-r", root}), 1);
    EXPECT_EQ(err_, "[ferc] Error: project root does not exist: " + shown.string() + "\n");
  }
  // A bad root stops the run before any graph step.
  EXPECT_EQ(calls_, "");
}

TEST_F(Launch, FirstRunScansAndStoresLaterRunsUseTheStoredGraph) {
  context_ = "";
  // "project/src/.." resolves to the project directory, which is then both the scanned root and
  // the pack root.
  ASSERT_EQ(run_args({"login", "--dry-run", "-r", (tmp_ / "project" / "src" / "..").string()}), 0);
  const std::string root = project().string();
  // The graph goes on as the file just stored, read back.
  EXPECT_EQ(calls_, "load scan(" + root + ") load retrieve(login,8,40) summaries(" + root + ") pack(" +
                        root + ",5000,8) ");
  const std::string stored = read_file(graph_json());
  const json::Value g = json::parse(stored);
  const auto& obj = g.as_object();
  // "12.3s" comes from the scan's 12.34 s advance. The node and edge counts are read from the
  // stored file, so this line does not depend on what the scanner found.
  EXPECT_EQ(err_, "[ferc] No graph found \u2014 scanning " + root + " ...\n"
                  "[ferc] Graph built in 12.3s: " + std::to_string(obj.at("node_count").as_int()) +
                  " nodes, " + std::to_string(obj.at("edge_count").as_int()) + " edges\n");
  // The stored file's last byte closes the top-level object.
  EXPECT_EQ(stored.back(), '}');
  // A dry run prints the context and one line feed, so an empty context leaves only "\n".
  EXPECT_EQ(out_, "\n");  // an empty context, then the line feed
  // The file keeps the contents; the map handed on does without them.
  EXPECT_NE(stored.find("def handle_login(user):"), std::string::npos);
  // The file holds the node contents, but retrieval saw none of them.
  EXPECT_EQ(handed_content_, "");

  // Another root later: the stored graph is used as it is, no scan; one
  // line says whose graph it is and how to switch it.
  calls_.clear();
  err_.clear();
  fs::create_directories(tmp_ / "other");
  const std::string other = (tmp_ / "other").string();
  // A second root that differs from the one recorded in the stored graph.
  ASSERT_EQ(run_args({"x", "--dry-run", "-r", other}), 0);
  // A single load and no scan: the stored graph serves this root too.
  EXPECT_EQ(calls_, "load retrieve(x,8,40) summaries(" + other + ") pack(" + other + ",5000,8) ");
  EXPECT_EQ(err_, "[ferc] Note: the stored graph was scanned from " + root + ", not " + other +
                      " (one graph serves every project); to switch it, run: " +
                      (data_dir().parent_path() / "fer").string() + " scan --root " + other + "\n");
  // The second run leaves the stored file byte for byte as it was.
  EXPECT_EQ(read_file(graph_json()), stored);
}

TEST_F(Launch, GraphStepFailuresAreReportedAndStopTheRun) {
  // A half-written graph never lands: the rename that would publish it fails.
  files::set_rename_hook_for_testing([](const fs::path&, const fs::path&) { return ENOSPC; });
  EXPECT_EQ(run_args({"q", "-r", project().string()}), 1);
  // The first line is the "No graph found" progress line; the line after it must start the error
  // report.
  EXPECT_EQ(err_.substr(err_.find('\n') + 1).rfind("[ferc] Error loading graph: ", 0), 0u) << err_;
  EXPECT_NE(err_.find("No space left on device"), std::string::npos) << err_;
  // No graph file is left behind, though the data directory was created before the store.
  EXPECT_FALSE(fs::exists(graph_json()));
  EXPECT_TRUE(fs::is_directory(data_dir()));
  files::set_rename_hook_for_testing(nullptr);

  // Stored contents that cannot serve as an object graph. Each one must give a single error line
  // and no scan.
  const std::string stored[] = {"[1, 2]", "null", "{\"nodes\": [", "\xef\xbb\xbf\"text\""};
  for (const std::string& bytes : stored) {
    write_file(graph_json(), bytes);
    err_.clear();
    calls_.clear();
    EXPECT_EQ(run_args({"q", "-r", project().string()}), 1);
    EXPECT_EQ(err_.rfind("[ferc] Error loading graph: ", 0), 0u) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    // A stored file that is present but unusable is an error, not a reason to scan, so only the
    // load ran.
    EXPECT_EQ(calls_, "load ");
  }

  // A scan that fails.
  fs::remove(graph_json());
  // A scan that throws before anything is stored; its message is reported after the progress line.
  s_.scan = [](const fs::path&) -> scanweave::InfoGraph {
    throw scanweave::ScanError("walk interrupted");
  };
  err_.clear();
  EXPECT_EQ(run_args({"q", "-r", project().string()}), 1);
  EXPECT_EQ(err_, "[ferc] No graph found \u2014 scanning " + project().string() +
                      " ...\n[ferc] Error loading graph: walk interrupted\n");
  EXPECT_FALSE(fs::exists(graph_json()));

  // A file where the data directory should be.
  s_.scan = [](const fs::path& root) { return scanweave::scan(root); };
  // A regular file at the data directory's path makes create_directories fail, so ensure_graph
  // throws its "cannot create data directory" error.
  fs::remove_all(tmp_ / "install");
  write_file(tmp_ / "install" / "data", "not a directory");
  err_.clear();
  EXPECT_EQ(run_args({"q", "-r", project().string()}), 1);
  EXPECT_NE(err_.find("[ferc] Error loading graph: "), std::string::npos);
  EXPECT_NE(err_.find("cannot create data directory"), std::string::npos)
      << err_;
}

// Another run removes the stored graph just as the launcher opens it: the
// load that finds nothing decides, and the root scanned is the one the
// user named, with the first run's two lines. A graph removed as soon as
// the launcher stored it is a failure, not a second scan.
TEST_F(Launch, AGraphRemovedAsItIsOpenedIsScannedFromTheNamedRoot) {
  // A stored graph recorded under another root, which the first open will remove.
  write_file(graph_json(), "{\"root\": \"/elsewhere\", \"nodes\": [], \"edges\": []}");
  int opens = 0;
  files::set_before_open_hook_for_testing([&](const fs::path& p) {
    // Only the first open of the graph file removes it. The read-back after storing opens the
    // fresh file untouched.
    if (p == graph_json() && ++opens == 1) fs::remove(p);
  });
  const std::string root = project().string();
  ASSERT_EQ(run_args({"q", "--dry-run", "-r", root}), 0) << err_;
  EXPECT_EQ(calls_, "load scan(" + root + ") load retrieve(q,8,40) summaries(" + root + ") pack(" + root +
                        ",5000,8) ");
  EXPECT_EQ(err_.rfind("[ferc] No graph found \u2014 scanning " + root + " ...\n[ferc] Graph built in ", 0), 0u)
      << err_;
  // The stored graph now records the named root, not the removed file's.
  EXPECT_EQ(json::parse(read_file(graph_json())).as_object().at("root"), json::Value(root));

  // Removed again after the store: the read-back finds nothing. (The hook
  // runs only for a path that names something, so the first load, which
  // finds no file, leaves the count alone.)
  fs::remove(graph_json());
  // Second case, with the file already gone. The first load finds no file and does not count as an
  // open. The read-back after storing is the first open, so the hook removes the fresh file and
  // ensure_graph reports that instead of scanning again.
  calls_.clear();
  err_.clear();
  opens = 0;
  EXPECT_EQ(run_args({"q", "--dry-run", "-r", root}), 1);
  EXPECT_EQ(calls_, "load scan(" + root + ") load ");
  EXPECT_EQ(err_.substr(err_.rfind("[ferc] Error")), "[ferc] Error loading graph: cannot load graph " +
                                                        graph_json().string() +
                                                        ": removed as soon as it was stored\n");
}

// Another run rewrites the stored graph in place while it is loaded, or
// before the pack reads nodes back from it: the graph, retrieval and pack
// steps run again once, then the change is a failure of the step it hits.
TEST_F(Launch, AGraphRewrittenOnceIsReadAgainAndOneRewrittenOnEveryReadFails) {
  // Two stored graph contents that RewriteWhileRead swaps between.
  const auto versions = fer::test_support::two_versions();
  // Pack returns the first node's summary, so out_ shows which version the pack read.
  s_.pack = [this](const fer::RetrieveResult&, const json::Value&, const packwright::PackGraph& g,
                   const fs::path&, std::int64_t, std::int64_t) {
    calls_ += "pack ";
    return g.graph.node_at(0).as_object().at("summary").as_string();
  };
  const std::string steps = "load retrieve(q,8,40) summaries(" + project().string() + ") pack ";
  const std::vector<std::string> args = {"q", "--dry-run", "-r", project().string()};
  // With after_parse true, the change fails the load, so the sequence repeats only from the load.
  // With false, it is met in the pack, so the whole sequence runs twice.
  for (bool after_parse : {true, false}) {
    write_file(graph_json(), versions.first);
    calls_.clear();
    out_.clear();
    err_.clear();
    {
      // A count of 1 gives one change, which the single retry absorbs. The 1000-count runs below
      // fail on their second try.
      const fer::test_support::RewriteWhileRead rewrite(graph_json(), versions, after_parse, 1);
      EXPECT_EQ(run_args(args), 0) << after_parse;
    }
    EXPECT_EQ(calls_, (after_parse ? "load " : steps) + steps) << after_parse;
    EXPECT_EQ(out_, "Rounds the tax rate\n") << after_parse;  // the second version, whole
    // A change absorbed by the retry writes nothing to err.
    EXPECT_EQ(err_, "") << after_parse;
  }
  write_file(graph_json(), versions.first);
  calls_.clear();
  {
    const fer::test_support::RewriteWhileRead rewrite(graph_json(), versions, true, 1000);
    EXPECT_EQ(run_args(args), 1);
  }
  // Both loads fail. The second GraphChanged is reported as a load error, with status 1.
  EXPECT_EQ(calls_, "load load ");
  EXPECT_EQ(err_, "[ferc] Error loading graph: cannot load graph " + graph_json().string() +
                      ": changed while read\n");
  write_file(graph_json(), versions.first);
  const fer::test_support::RewriteWhileRead rewrite(graph_json(), versions, false, 1000);
  // A change met in the pack on the last try is rethrown, not reported, so it leaves run as an
  // exception.
  EXPECT_THROW(run_args(args), fer::GraphChanged);
}

// "{}" is an object graph, so the stored graph is used without a scan. "-b 0" and "--max-files -2"
// reach retrieve and pack unchanged, and --json changes nothing in a dry run.
TEST_F(Launch, VerboseDryRunReportsThePackAndStops) {
  write_file(graph_json(), "{}");
  context_ = "# Pack\n\nbody";
  EXPECT_EQ(run_args({"q", "--dry-run", "-v", "--json", "-b", "0", "--max-files", "-2"}), 0);
  EXPECT_EQ(calls_, "load retrieve(q,-2,40) summaries(" + fs::current_path().string() +
                        ") pack(" + fs::current_path().string() + ",0,-2) ");
  // "0.13s" is the pack's 0.126 s rounded; "~12" is the context's byte count.
  EXPECT_EQ(err_, "[ferc] Context packed in 0.13s (~12 tokens)\n");
  EXPECT_EQ(out_, "# Pack\n\nbody\n");
}

TEST_F(Launch, HandsThePromptToZoruroWithoutTheSessionMarkers) {
  write_file(graph_json(), "{}");
  EXPECT_THROW(
      {
        try {
          // The words join to "  why\tis it " and are trimmed to "why\tis it"; the inner tab is
          // kept.
          run_args({"  why\tis", "it ", "--no-session", "-m", "mini", "-v"});
        } catch (const std::system_error& e) {
          // The ENOENT from replace_process becomes a system_error in the generic category. Its
          // what() is the message followed by the error text.
          EXPECT_EQ(e.code().value(), ENOENT);
          EXPECT_EQ(std::string(e.what()), "cannot start zoruro: No such file or directory");
          throw;
        }
      },
      std::system_error);
  EXPECT_EQ(calls_, "load retrieve(why\tis it,8,40) summaries(" + fs::current_path().string() +
                        ") pack(" + fs::current_path().string() + ",5000,8) which(zoruro) replace ");
  EXPECT_EQ(err_,
            "[ferc] Context packed in 0.13s (~7 tokens)\n"
            "[ferc] Launching: zoruro -p ... --model mini\n");
  EXPECT_EQ(out_, "");
  // Six elements: the program, "-p", the prompt, "--model", "mini" and "--no-session-persistence".
  ASSERT_EQ(cmd_.size(), 6u);
  EXPECT_EQ(cmd_[0], "zoruro");
  EXPECT_EQ(cmd_[1], "-p");
  // The prompt starts with the context "# Pack\n", followed by the separator's two line feeds.
  EXPECT_EQ(cmd_[2].rfind("# Pack\n\n\n---\n\nUser question: why\tis it\n\nInstructions: ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(cmd_.begin() + 3, cmd_.end()),
            (std::vector<std::string>{"--model", "mini", "--no-session-persistence"}));
  // ZORURO_CODE_SESSION is dropped, and the other entries keep their order.
  EXPECT_EQ(env_, (std::vector<std::string>{"PATH=/opt/bin", "LANG=C"}));
}

// When which finds nothing, launch reports it with status 1 and never calls replace_process.
TEST_F(Launch, MissingZoruroIsReportedWithWhereToGetIt) {
  write_file(graph_json(), "{}");
  zoruro_found_ = false;
  EXPECT_EQ(run_args({"q"}), 1);
  EXPECT_EQ(err_,
            "[ferc] Error: 'zoruro' binary not found in PATH.\n"
            "Install Zoruro Code CLI: https://zoruro.example/docs/code/install\n");
  EXPECT_EQ(calls_.find("replace"), std::string::npos);
}

// Rounding follows printf: 59.96 at one decimal carries to "60.0", and 0.04 rounds down to "0.0".
TEST(FixedSeconds, RoundsToTheGivenDecimals) {
  const std::tuple<double, int, std::string> rows[] = {
      {0.126, 2, "0.13"}, {12.34, 1, "12.3"}, {0.0, 2, "0.00"}, {0.04, 1, "0.0"}, {59.96, 1, "60.0"},
  };
  for (const auto& [s, d, expected] : rows) EXPECT_EQ(fixed_seconds(s, d), expected);
}

}  // namespace
}  // namespace quorvel::ferc_zoruro
