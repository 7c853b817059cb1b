// End to end: the real `fer` program. Every test installs its own copy of
// the program in a temporary directory, so each has its own data/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace fer_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::e2e::Result;
using quorvel::e2e::RunOptions;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;
namespace json = quorvel::json;

// Each test gets a fresh TempDir holding bin/ with its own installed fer and a project/ tree.
// Because data() sits inside bin(), stored graphs, action logs and token records never carry over
// from one test to the next.
class FerEndToEnd : public ::testing::Test {
 protected:
  // The three files give the scanner something to index. Many tests expect login.py to rank first
  // for "login" or "handle login", so changing its contents can break expectations across the
  // whole suite.
  void SetUp() override {
    quorvel::e2e::install_programs(bin(), {"fer"});
    spit(project() / "src/auth/login.py",
         "import os\nfrom app.db import session\n\n"
         "def handle_login(user):\n    return session.check(user)\n");
    spit(project() / "src/db.js", "const pg = require('pg');\nexport function query(sql) {\n  return pg(sql);\n}\n");
    spit(project() / "README.md", "# Demo\nA small project.\n");
  }

  fs::path bin() const { return tmp_ / "bin"; }
  // The data directory is placed beside the installed program, not in the project. The tests below
  // expect writes there whatever the working directory or --root.
  fs::path data() const { return bin() / "data"; }
  fs::path project() const { return tmp_ / "project"; }

  // Every run starts in project() unless the test chose another directory, so relative roots,
  // --out paths and the default scan all resolve against the project.
  Result fer(const std::vector<std::string>& args, RunOptions opts = {}) {
    if (opts.cwd.empty()) opts.cwd = project();
    // emplace leaves any entry the caller already put in opts.env untouched, so a test that sets
    // one of these variables keeps its value, even an empty one. The others are cleared so the
    // runner's own shell settings cannot change which query, index or root fer uses.
    for (const char* var : {"FER_QUERY", "FER_CAPABILITY_INDEX", "FERRULE_PROJECT_ROOT"}) {
      opts.env.emplace(var, std::nullopt);  // unset unless the test sets it
    }
    return quorvel::e2e::run_program(bin() / "fer", args, opts);
  }

  TempDir tmp_;
};

TEST_F(FerEndToEnd, FirstPrimeScansTheWorkingDirectoryAndStoresTheGraph) {
  // The data directory must not exist yet, so this prime has no stored graph and has to scan its
  // working directory.
  ASSERT_FALSE(fs::exists(data()));
  const Result r = fer({"prime", "--query", "login handler"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // rfind(prefix, 0) == 0 is the starts-with check used throughout: it can only match at position
  // 0.
  EXPECT_EQ(r.out.rfind("# Ferrule Active\n\n## Rules\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("- Query: login handler\n"), std::string::npos);
  EXPECT_NE(r.out.find("- src/auth/login.py"), std::string::npos);

  const std::string stored = slurp(data() / "info_graph.json");
  const json::Value g = json::parse(stored);
  // The stored root is the absolute path of the working directory.
  EXPECT_EQ(g.as_object().at("root").as_string(), project().string());
  // The stored graph ends without a trailing newline, unlike everything fer prints.
  EXPECT_NE(stored.back(), '\n');

  // A second run reads the stored graph instead of scanning again.
  spit(project() / "src/late.py", "def late():\n    pass\n");
  const Result again = fer({"prime", "--query", "late"});
  ASSERT_EQ(again.status, 0);
  // late.py was written after the first scan, so its absence proves the graph was read back rather
  // than rebuilt. The byte comparison next shows the file was not rewritten either.
  EXPECT_EQ(again.out.find("late.py"), std::string::npos);
  EXPECT_EQ(slurp(data() / "info_graph.json"), stored);
}

TEST_F(FerEndToEnd, ScanThenRetrieveAsTextAndJson) {
  const Result scan = fer({"scan", "--root", "."});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const json::Value g = json::parse(slurp(data() / "info_graph.json"));
  const auto& obj = g.as_object();
  // The report is rebuilt from the counts stored in the graph. With node_count 9 and edge_count 4
  // it would read "Scanned: 9 nodes, 4 edges", then "Wrote: " and the absolute path of the stored
  // graph.
  EXPECT_EQ(scan.out, "Scanned: " + std::to_string(obj.at("node_count").as_int()) + " nodes, " +
                          std::to_string(obj.at("edge_count").as_int()) + " edges\nWrote: " +
                          (data() / "info_graph.json").string() + "\n");

  const Result text = fer({"retrieve", "--query", "handle login"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text form prints the query line, a blank line, then the file list; login.py must be the
  // top file for this query.
  EXPECT_EQ(text.out.rfind("Query: handle login\n\nRelevant files:\n- src/auth/login.py", 0), 0u)
      << text.out;
  EXPECT_NE(text.out.find("\nRelevant relations:\n- "), std::string::npos);

  const Result js = fer({"retrieve", "--query", "h\xc3\xa9 login", "--json", "--top-edges", "1"});
  ASSERT_EQ(js.status, 0) << js.err;
  EXPECT_NE(js.out.find("\"query\": \"h\\u00e9 login\""), std::string::npos);
  EXPECT_EQ(js.out.back(), '\n');
  const json::Value payload = json::parse(js.out);
  const auto& p = payload.as_object();
  // Exactly three keys with "query" first: this check relies on the parsed object keeping its
  // items in written order.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p.items()[0].first, "query");
  EXPECT_EQ(p.at("edges").as_array().size(), 1u);
  const auto& row = p.at("files").as_array().at(0).as_object();
  // Ranked file rows carry "_score" and drop "content". Compare the non-positive limit in
  // PrimeBlockAndJsonAnswerByteForByte, where nodes come back unchanged.
  EXPECT_FALSE(row.contains("content"));
  EXPECT_TRUE(row.contains("_score"));

  const Result none = fer({"retrieve", "--query", "x", "--top-files", "0", "--top-edges", "0"});
  // Zero limits leave both sections empty but still print their headings.
  EXPECT_EQ(none.out, "Query: x\n\nRelevant files:\n\nRelevant relations:\n");
}

TEST_F(FerEndToEnd, ScanWritesElsewhereAndReportsAbsolutePaths) {
  // An empty --root means the working directory, as the stored root checked below shows. A
  // relative --out resolves against the working directory and is reported as an absolute path.
  const Result r = fer({"scan", "--root", "", "--out", "other.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Wrote: " + (project() / "other.json").string() + "\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(project() / "other.json"));
  EXPECT_FALSE(fs::exists(data() / "info_graph.json"));
  EXPECT_TRUE(fs::is_directory(data()));  // created on every scan
  EXPECT_EQ(json::parse(slurp(project() / "other.json")).as_object().at("root").as_string(),
            project().string());

  // retrieve never reads that file: it scans for its own stored graph.
  ASSERT_EQ(fer({"retrieve", "--query", "x"}).status, 0);
  // With no stored graph, retrieve scanned and wrote one to the default place.
  EXPECT_TRUE(fs::exists(data() / "info_graph.json"));

  // An empty --out is the stored graph, replaced whole.
  const Result empty_out = fer({"scan", "--root", "src/auth/../auth", "--out", ""});
  ASSERT_EQ(empty_out.status, 0) << empty_out.err;
  const json::Value g = json::parse(slurp(data() / "info_graph.json"));
  // "src/auth/../auth" is stored as project/src/auth with the ".." resolved away, and the earlier
  // graph rooted at the project is overwritten.
  EXPECT_EQ(g.as_object().at("root").as_string(), (project() / "src/auth").string());
  EXPECT_EQ(empty_out.out, "Scanned: " + std::to_string(g.as_object().at("node_count").as_int()) +
                               " nodes, " + std::to_string(g.as_object().at("edge_count").as_int()) +
                               " edges\nWrote: " + (data() / "info_graph.json").string() + "\n");

  // Parent directories of --out are not created: the scan fails with status 1 and prints nothing
  // on standard output.
  const Result missing_parent = fer({"scan", "--out", "no/such/dir/g.json"});
  EXPECT_EQ(missing_parent.status, 1);
  EXPECT_EQ(missing_parent.out, "");
}

TEST_F(FerEndToEnd, PrimeQueryChoiceAndActionTrail) {
  ASSERT_EQ(fer({"scan"}).status, 0);
  Result r = fer({"prime"});
  // With neither --query nor FER_QUERY, prime falls back to this fixed query. With no action log
  // yet, the trail says so under "Recent 0".
  EXPECT_NE(r.out.find("- Query: General codebase maintenance task\n"), std::string::npos);
  EXPECT_NE(r.out.find("## Action Trail (Recent 0)\n- (no actions recorded yet)\n"),
            std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');

  RunOptions empty_env;
  // FER_QUERY set to an empty string still counts as set: the printed query is empty, not the
  // default.
  empty_env.env["FER_QUERY"] = "";
  r = fer({"prime"}, empty_env);
  EXPECT_NE(r.out.find("- Query: \n"), std::string::npos);
  RunOptions set_env;
  set_env.env["FER_QUERY"] = "from env";
  EXPECT_NE(fer({"prime"}, set_env).out.find("- Query: from env\n"), std::string::npos);
  // --query wins over FER_QUERY.
  EXPECT_NE(fer({"prime", "--query", "opt"}, set_env).out.find("- Query: opt\n"), std::string::npos);

  // Ten events, step 1 to step 10, each acknowledged with "ok".
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(fer({"action", "log", "--kind", "edit", "--summary", "step " + std::to_string(i)}).out,
              "ok\n");
  }
  // --recent is accepted for the same count as --recent-actions. The last three events appear
  // oldest first.
  r = fer({"prime", "--recent", "3"});
  EXPECT_NE(r.out.find("## Action Trail (Recent 3)\n- [edit] step 8\n- [edit] step 9\n- [edit] step 10\n"),
            std::string::npos)
      << r.out;
  // A negative count drops that many events from the front. Of ten events, -2 leaves the eight
  // from step 3 to step 10.
  EXPECT_NE(fer({"prime", "--recent-actions", "-2"}).out.find("(Recent 8)\n- [edit] step 3\n"),
            std::string::npos);
  // Zero shows every event: all ten, starting at step 1.
  EXPECT_NE(fer({"prime", "--recent-actions", "0"}).out.find("(Recent 10)\n- [edit] step 1\n"),
            std::string::npos);

  // Records written outside the system: missing kind, null kind, not an object.
  std::string log = slurp(data() / "action_events.jsonl");
  // Of the four appended lines, the array and the unparsable line are skipped, so the last two
  // records shown are the two objects.
  log += "{\"summary\": \"no kind\"}\n{\"kind\": null}\n[1, 2]\nnot json\n";
  spit(data() / "action_events.jsonl", log);
  r = fer({"prime", "--recent-actions", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A missing kind prints "unknown", a null kind prints "None", and a missing summary prints
  // nothing after the bracket.
  EXPECT_NE(r.out.find("(Recent 2)\n- [unknown] no kind\n- [None] \n"), std::string::npos) << r.out;
}

TEST_F(FerEndToEnd, ActionLogStoresOneAsciiLinePerEvent) {
  // Each field tests one encoding rule: the kind has a non-ASCII character, the summary a newline,
  // and the meta object a repeated key "k".
  Result r = fer({"action", "log", "--kind", "n\xc3\xb8te", "--summary", "a\nb",
                  "--meta", "{\"k\": 1, \"n\": {\"x\": [1, 2]}, \"k\": 3}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  const std::string log = slurp(data() / "action_events.jsonl");
  const std::string tail = ", \"kind\": \"n\\u00f8te\", \"summary\": \"a\\nb\", "
                           "\"meta\": {\"k\": 3, \"n\": {\"x\": [1, 2]}}}\n";
  // This guards the substr below. If the log were shorter than the tail, log.size() - tail.size()
  // would wrap around and substr would throw.
  ASSERT_GT(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  // Each record starts with its timestamp field, whose value carries a +00:00 offset.
  EXPECT_EQ(log.rfind("{\"timestamp\": \"20", 0), 0u);
  EXPECT_NE(log.find("+00:00\""), std::string::npos);

  // Without --summary or --meta, the record holds an empty summary and an empty object.
  EXPECT_EQ(fer({"action", "log", "--kind", "k"}).status, 0);
  EXPECT_NE(slurp(data() / "action_events.jsonl").find("\"summary\": \"\", \"meta\": {}}\n"),
            std::string::npos);
}

TEST_F(FerEndToEnd, ActionLogRefusesMetaThatIsNotAnObject) {
  // Valid JSON that is not an object gets one fixed message and status 2, with nothing on standard
  // output.
  for (const std::string meta : {"null", "[1]", "\"text\"", "3", "true"}) {
    const Result r = fer({"action", "log", "--kind", "k", "--meta", meta});
    EXPECT_EQ(r.status, 2) << meta;
    EXPECT_EQ(r.err, "error: invalid --meta JSON: meta must be a JSON object\n") << meta;
    EXPECT_EQ(r.out, "");
  }
  // Input that does not parse as JSON also ends with status 2. Only the message prefix is fixed;
  // the rest comes from the parser.
  for (const std::string meta : {" ", "{", "{\"a\": }"}) {
    const Result r = fer({"action", "log", "--kind", "k", "--meta", meta});
    EXPECT_EQ(r.status, 2) << meta;
    EXPECT_EQ(r.err.rfind("error: invalid --meta JSON: ", 0), 0u) << r.err;
  }
  // The data directory is made even for refused events, but no log file is created.
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_FALSE(fs::exists(data() / "action_events.jsonl"));
}

// A link planted where the log belongs, to a file outside the data
// directory that is missing or there: the event is refused by name and
// nothing is written anywhere.
TEST_F(FerEndToEnd, ActionLogNeverAppendsThroughAPlantedLink) {
  fs::create_directories(data());
  const fs::path outside = tmp_ / "outside";
  spit(outside / "kept.jsonl", "{\"a\": 1}\n");
  const fs::path log = data() / "action_events.jsonl";
  // The first target does not exist, so the link dangles. The second holds a line that must stay
  // as it is.
  for (const fs::path& to : {outside / "evil.jsonl", outside / "kept.jsonl"}) {
    fs::create_symlink(to, log);
    const Result r = fer({"action", "log", "--kind", "k"});
    EXPECT_EQ(r.status, 1) << to;
    EXPECT_EQ(r.out, "");
    // The error names the link's own path, not its target.
    EXPECT_EQ(r.err, "fer: error: filesystem error: cannot append to: a symbolic link [" + log.string() + "]\n");
    EXPECT_FALSE(fs::exists(outside / "evil.jsonl"));
    EXPECT_EQ(slurp(outside / "kept.jsonl"), "{\"a\": 1}\n");
    // The link is still in place afterwards. It is removed next because create_symlink fails on an
    // existing path, and the next iteration plants a new link there.
    EXPECT_TRUE(fs::is_symlink(log));
    fs::remove(log);
  }
}

TEST_F(FerEndToEnd, StatsSkipsUnusableRecordsAndSortsModes) {
  // With no token log yet, stats reports zero events and zero tokens; in JSON, an empty by_mode
  // object and an empty recent list.
  EXPECT_EQ(fer({"stats"}).out, "Events: 0\nTotal tokens: 0\n");
  EXPECT_EQ(fer({"stats", "--json"}).out,
            "{\n  \"event_count\": 0,\n  \"total_tokens\": 0,\n  \"by_mode\": {},\n  \"recent\": []\n}\n");

  // Blank and whitespace-only lines, the unparsable line, the array and the three flagged values
  // are skipped. The line ending in \r\n is still read.
  spit(data() / "token_usage.jsonl",
       "{\"total_tokens\": 10, \"mode\": \"zeta\"}\n"
       "\n   \n"
       "not json\n"
       "{\"total_tokens\": 7.9, \"mode\": \"pack\"}\r\n"
       "{\"total_tokens\": true, \"mode\": \"Prime\"}\n"
       "{\"total_tokens\": \" 1_000 \", \"mode\": \"pack\"}\n"
       "{\"total_tokens\": \"12.5\", \"mode\": \"bad\"}\n"          // unconvertible: skipped
       "{\"total_tokens\": 1e300, \"mode\": \"huge\"}\n"            // beyond 64 bits: skipped
       "{\"total_tokens\": 99999999999999999999999, \"mode\": \"huge\"}\n"
       "[1, 2]\n"                                                   // not an object: skipped
       "{\"total_tokens\": -3, \"mode\": null}\n"
       "{\"mode\": 3}\n"
       "{\"total_tokens\": \"\xd9\xa1\xd9\xa2\"}\n");                // Arabic-Indic 12
  const Result r = fer({"stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Worked totals: zeta 10; pack is 7 (from 7.9) plus 1000 (from " 1_000 "), 1007; Prime 1 from
  // true; None -3 from a null mode; "3" 0 from a record with no total; unknown 12 from a record
  // with no mode. That gives 7 events and 10+1007+1-3+0+12 = 1027. Text lines sort by byte value,
  // so digits and capitals come before lowercase.
  EXPECT_EQ(r.out,
            "Events: 7\nTotal tokens: 1027\n"
            "- 3: 0\n- None: -3\n- Prime: 1\n- pack: 1007\n- unknown: 12\n- zeta: 10\n");
  const json::Value js = json::parse(fer({"stats", "--json"}).out);
  std::vector<std::string> order;
  for (const auto& [k, v] : js.as_object().at("by_mode").as_object()) order.push_back(k);
  // JSON by_mode keeps the order in which each mode was first seen, unlike the sorted text lines.
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "pack", "Prime", "None", "3", "unknown"}));
  // Each of the seven counted events appears in recent.
  EXPECT_EQ(js.as_object().at("recent").as_array().size(), 7u);
}

TEST_F(FerEndToEnd, StoredGraphProblemsEndWithStatusOne) {
  fs::create_directories(data());
  spit(data() / "info_graph.json", "\xef\xbb\xbf{\"nodes\": [], \"edges\": []}");
  EXPECT_EQ(fer({"prime"}).status, 0);  // one byte-order mark is fine

  // Each of these fails the load: not an object, null, empty, cut off, or starting with a byte
  // that is not a byte-order mark.
  for (const std::string bad : {"[]", "null", "", "{", "\xff{}"}) {
    spit(data() / "info_graph.json", bad);
    const Result r = fer({"retrieve", "--query", "x"});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    // A failed load leaves the file as it was instead of scanning over it.
    EXPECT_EQ(slurp(data() / "info_graph.json"), bad);
  }
}

// A FIFO or a device (here /dev/null; /dev/zero would never end) planted
// in the data directory: no run waits on it or reads into it. Each is a
// file that cannot be read, with the status the file's own failures have,
// and an event is never reported as logged into one.
TEST_F(FerEndToEnd, SpecialFilesInTheDataDirectoryAreUnreadableAndNeverWaitedOn) {
  ASSERT_EQ(fer({"scan"}).status, 0);
  const std::string unreadable = ": not a regular file";
  struct Row {
    const char* file;
    std::vector<std::string> args;
    int status;
    std::string err;  // with P for the special file's path
  };
  // Rows sharing a file run one after another, and each row puts the file's earlier bytes back
  // before the next row runs.
  const Row rows[] = {
      {"info_graph.json", {"prime"}, 1, "fer: error: cannot load graph P: cannot read P" + unreadable + "\n"},
      {"info_graph.json", {"retrieve", "--query", "login"}, 1,
       "fer: error: cannot load graph P: cannot read P" + unreadable + "\n"},
      {"action_events.jsonl", {"prime"}, 1, "fer: error: cannot read P" + unreadable + "\n"},
      {"action_events.jsonl", {"action", "log", "--kind", "edit"}, 1,
       "fer: error: filesystem error: cannot append to" + unreadable + " [P]\n"},
      {"token_usage.jsonl", {"stats"}, 1, "fer: error: cannot read P" + unreadable + "\n"},
      // An optional input: as if there were none.
      {"functionality_index.md", {"retrieve", "--query", "login"}, 0, ""},
  };
  for (const bool fifo : {true, false}) {
    for (const Row& row : rows) {
      const fs::path p = data() / row.file;
      SCOPED_TRACE(std::string(row.file) + (fifo ? " as a FIFO" : " as a device"));
      // The real file's bytes are saved so they can be put back once the special file has replaced
      // it.
      const std::string kept = fs::exists(p) ? slurp(p) : std::string();
      ASSERT_TRUE(quorvel::e2e::plant_special_file(p, fifo));
      RunOptions opts;
      // Ten seconds bound each run, so a run that waits on the FIFO or reads the device without
      // end fails here instead of hanging the suite.
      opts.deadline = std::chrono::seconds(10);
      const Result r = fer(row.args, opts);
      EXPECT_EQ(r.status, row.status);
      std::string err = row.err;
      // Each P is replaced by the full path, and the search resumes after the inserted text, so
      // any P inside the path is never replaced again. "cannot load graph P: cannot read P" gets
      // the path twice.
      for (std::size_t at = 0; (at = err.find('P', at)) != std::string::npos; at += p.string().size()) {
        err.replace(at, 1, p.string());
      }
      EXPECT_EQ(r.err, err);
      if (row.status == 0) {
        // With the optional index unreadable, retrieve still answers from the graph.
        EXPECT_NE(r.out.find("src/auth/login.py"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.out, "");
      }
      // The device case is planted as a symbolic link. Either way, the special file must still be
      // there after the run.
      EXPECT_TRUE(fifo ? fs::is_fifo(p) : fs::is_symlink(p));
      fs::remove(p);
      // Only files that held bytes before are restored; functionality_index.md did not exist and
      // stays absent.
      if (!kept.empty()) spit(p, kept);
    }
  }
}

TEST_F(FerEndToEnd, ARootThatIsNotADirectoryLeavesTheStoredGraphAlone) {
  ASSERT_EQ(fer({"scan"}).status, 0);
  const std::string good = slurp(data() / "info_graph.json");
  for (const std::string& root : {(tmp_ / "missing").string(), (project() / "README.md").string()}) {
    const Result r = fer({"scan", "--root", root});
    EXPECT_EQ(r.status, 1) << root;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fer: error: root is not a directory: " + root + "\n");
    // The failed scan leaves the earlier stored graph unchanged, byte for byte.
    EXPECT_EQ(slurp(data() / "info_graph.json"), good);
  }

  // The first scan of a hook run with a wrong root caches nothing, so the
  // corrected root is scanned on the next run.
  fs::remove(data() / "info_graph.json");
  RunOptions wrong;
  wrong.env.emplace("FERRULE_PROJECT_ROOT", (tmp_ / "missing").string());
  // With no stored graph, prime scans the root the variable names. That path is not a directory,
  // so the run fails.
  const Result r = fer({"prime"}, wrong);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("project root is not a directory"), std::string::npos) << r.err;
  // Nothing was cached, so the next prime, with the variable unset, scans the project and finds
  // login.py.
  EXPECT_FALSE(fs::exists(data() / "info_graph.json"));
  EXPECT_NE(fer({"prime", "--query", "login"}).out.find("src/auth/login.py"), std::string::npos);
}

TEST_F(FerEndToEnd, EnvironmentChoosesRootAndCapabilityIndex) {
  TempDir other;
  spit(other / "a/first.py", "x = 1\n");
  spit(other / "lib/payments.go", "package lib\n\nfunc Charge() {}\n");
  // project/link points at the other temporary tree, which checks that links in a root are
  // followed.
  fs::create_directory_symlink(other.path(), project() / "link");
  fs::create_directories(project() / "sub");

  // FERRULE_PROJECT_ROOT: set even when empty (the working directory),
  // resolved against the working directory with links followed.
  const struct {
    // value is what FERRULE_PROJECT_ROOT is set to, with nullopt meaning unset. root is the
    // absolute root the stored graph must record.
    std::optional<std::string> value;
    fs::path root;
  } roots[] = {
      {std::nullopt, project()},
      {"", project()},
      {"link", other.path()},
      {"sub/../link/lib/..", other.path()},
      {"~", project() / "~"},  // not expanded: a directory named "~"
  };
  // The "~" case needs this directory to exist, since that name is used as a plain root.
  fs::create_directory(project() / "~");
  for (const auto& c : roots) {
    RunOptions o;
    o.env["FERRULE_PROJECT_ROOT"] = c.value;
    // prime reuses any stored graph, so it is removed each time. Without that, every case would
    // report the first case's root.
    fs::remove(data() / "info_graph.json");
    ASSERT_EQ(fer({"prime"}, o).status, 0);
    const json::Value g = json::parse(slurp(data() / "info_graph.json"));
    EXPECT_EQ(g.as_object().at("root").as_string(), c.root.string()) << c.value.value_or("unset");
  }

  // The capability index puts its files first for a matching query.
  RunOptions root_env;
  root_env.env["FERRULE_PROJECT_ROOT"] = other.path().string();
  // Scanning the other tree makes the stored graph hold lib/payments.go.
  ASSERT_EQ(fer({"scan"}, root_env).status, 0);
  // One section: a heading, a Keywords line that the query "invoice" matches, and the file it
  // lists.
  const std::string index = "## Billing\nKeywords: invoice\n- lib/payments.go\n";
  spit(tmp_ / "caps.md", index);
  // A copy under the "~" directory lets "~/caps.md", taken literally, find an index.
  spit(project() / "~" / "caps.md", index);
  const struct {
    std::optional<std::string> value;
    bool boosted;
  } indexes[] = {
      {std::nullopt, false},  // data/functionality_index.md does not exist
      {(tmp_ / "caps.md").string(), true},
      {"../caps.md", true},  // against the working directory
      {"~/caps.md", true},   // "~" is an ordinary directory name
      {"", false},           // the working directory itself: no index
      {"no/such.md", false},
  };
  for (const auto& c : indexes) {
    RunOptions o;
    o.env["FER_CAPABILITY_INDEX"] = c.value;
    // With --top-files 1, a boosted index makes lib/payments.go the only file listed.
    const Result r = fer({"retrieve", "--query", "invoice", "--top-files", "1"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Relevant files:\n- lib/payments.go\n") != std::string::npos, c.boosted)
        << c.value.value_or("unset") << "\n" << r.out;
  }
}

TEST_F(FerEndToEnd, RemovedWorkingDirectoryFailsStartUpBeforeOptions) {
  // The locations are fixed before the command line is read, so even help
  // fails, and whether or not the variables that replace the working
  // directory are set.
  for (const std::string env : {"", "FERRULE_PROJECT_ROOT=/ FER_CAPABILITY_INDEX=/x.md "}) {
    for (const std::string args : {"-h", "prime", "stats"}) {
      // The shell creates gone, enters it, removes it from its parent, then replaces itself with
      // fer, whose path arrives as $0. fer therefore starts in a directory that no longer exists.
      const Result r = quorvel::e2e::run_program(
          "/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec env " + env + "\"$0\" " + args,
                      (bin() / "fer").string()},
          RunOptions{tmp_.path()});
      EXPECT_EQ(r.status, 1) << env << args << "\n" << r.out << r.err;
      EXPECT_EQ(r.out, "") << env << args;
      EXPECT_NE(r.err, "") << env << args;
    }
  }
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(FerEndToEnd, QueriesThatAreNotUtf8AreStillAnswered) {
  ASSERT_EQ(fer({"scan"}).status, 0);
  Result r = fer({"prime", "--query", "caf\xe9 login"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("- Query: caf\xef\xbf\xbd login\n"), std::string::npos) << r.out;
  RunOptions env;
  // The same replacement applies to a query taken from FER_QUERY.
  env.env["FER_QUERY"] = "\xff";
  r = fer({"prime"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("- Query: \xef\xbf\xbd\n"), std::string::npos) << r.out;
  r = fer({"retrieve", "--query", "caf\xe9", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n  \"query\": \"caf\\ufffd\",\n", 0), 0u) << r.out;
  r = fer({"retrieve", "--query", "caf\xe9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Query: caf\xef\xbf\xbd\n", 0), 0u) << r.out;
}

TEST_F(FerEndToEnd, OutputThatCannotBeWrittenIsAFailure) {
  for (const std::string args : {"stats", "prime", "scan", "action log --kind k"}) {
    // Writes to /dev/full fail with no space left, so no command's output can be written. Each
    // must end with status 1 and name standard output on standard error.
    const Result r = quorvel::e2e::run_program(
        "/bin/sh", {"-c", "exec \"$0\" " + args + " >/dev/full", (bin() / "fer").string()},
        RunOptions{project()});
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << args << "\n" << r.err;
  }
}

TEST_F(FerEndToEnd, PrimeBlockAndJsonAnswerByteForByte) {
  fs::create_directories(data());
  // A hand-written graph with one node and one edge. The edge has no "kind", and the node id holds
  // a non-ASCII character written as an escape.
  spit(data() / "info_graph.json",
       R"({"root": "/p", "nodes": [{"id": "src/caf\u00e9.py", "kind": "file", "keywords": ["login"],
           "content": "x\ny", "size": 1.5}], "edges": [{"from": "src/caf\u00e9.py", "to": "os"}]})");
  ASSERT_EQ(fer({"action", "log", "--kind", "edit", "--summary", "two\nlines"}).status, 0);
  ASSERT_EQ(fer({"action", "log", "--kind", ""}).status, 0);
  Result r = fer({"prime", "--query", "login"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary's newline is printed as is, so that event spans two lines. The edge's missing kind
  // prints as None, and the empty kind as "[]".
  EXPECT_EQ(r.out,
            "# Ferrule Active\n"
            "\n"
            "## Rules\n"
            "- Prefer focused context over full transcript dumps.\n"
            "- Use graph-backed files/edges for impact analysis.\n"
            "- Preserve existing behavior unless request says otherwise.\n"
            "\n"
            "## Current Focus\n"
            "- Query: login\n"
            "\n"
            "## Relevant Files (Top 1)\n"
            "- src/caf\xc3\xa9.py\n"
            "\n"
            "## Relevant Relations (Top 1)\n"
            "- src/caf\xc3\xa9.py --None--> os\n"
            "\n"
            "## Action Trail (Recent 2)\n"
            "- [edit] two\n"
            "lines\n"
            "- [] \n");

  // A limit of 0 or less gives the graph's first nodes unchanged, "content"
  // included; the query is escaped like every non-ASCII character.
  spit(data() / "info_graph.json",
       R"({"nodes": [{"id": "src/caf\u00e9.py", "content": "x\ny", "size": 1.5}, {"id": "b"}],
           "edges": [{"from": "src/caf\u00e9.py", "to": "os"}]})");
  r = fer({"retrieve", "--query", "caf\xc3\xa9 \xf0\x9f\x98\x80", "--top-files", "-1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"query\": \"caf\\u00e9 \\ud83d\\ude00\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"id\": \"src/caf\\u00e9.py\",\n"
            "      \"content\": \"x\\ny\",\n"
            "      \"size\": 1.5\n"
            "    }\n"
            "  ],\n"
            "  \"edges\": [\n"
            "    {\n"
            "      \"from\": \"src/caf\\u00e9.py\",\n"
            "      \"to\": \"os\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  r = fer({"retrieve", "--query", "nothing", "--top-files", "0", "--top-edges", "0", "--json"});
  // Zero limits give empty arrays, still in the key order query, files, edges.
  EXPECT_EQ(r.out, "{\n  \"query\": \"nothing\",\n  \"files\": [],\n  \"edges\": []\n}\n");
}

TEST_F(FerEndToEnd, OptionErrorsAndHelpAtEveryLevel) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string in_out;  // expected on stdout (help) or stderr (errors)
  };
  // Status 2 marks a usage error and status 0 a help screen.
  const std::vector<Case> cases = {
      {{}, 2, "cmd"},
      {{"action"}, 2, "action_cmd"},
      {{"retrieve"}, 2, "--query"},
      {{"action", "log"}, 2, "--kind"},
      {{"retrieve", "--query", "x", "--top-files", "many"}, 2, "many"},
      {{"retrieve", "--query", "x", "--top", "5"}, 2, "--top"},
      {{"--json", "stats"}, 2, "--json"},
      {{"stats", "--json=1"}, 2, "--json"},
      {{"bogus"}, 2, "bogus"},
      {{"-h"}, 0, "Ferrule starter CLI"},
      {{"scan", "--help"}, 0, "Project root to scan"},
      {{"retrieve", "-h"}, 0, "Natural language task/query"},
      {{"prime", "-h"}, 0, "Current query/task"},
      {{"action", "-h"}, 0, "Append action event"},
      {{"action", "log", "-h"}, 0, "JSON object metadata"},
      {{"stats", "-h"}, 0, "--json"},
  };
  for (const auto& c : cases) {
    const Result r = fer(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    // Help text is checked on standard output, errors on standard error.
    const std::string& stream = c.status == 0 ? r.out : r.err;
    EXPECT_NE(stream.find(c.in_out), std::string::npos) << joined << "\n" << stream;
    // Every usage error also prints a usage line.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << joined;
    }
  }
  EXPECT_FALSE(fs::exists(data()));  // neither help nor errors touch the data directory

  // A negative limit is passed on; the last of a repeated option wins.
  ASSERT_EQ(fer({"scan"}).status, 0);
  EXPECT_EQ(fer({"retrieve", "--query", "x", "--top-files", "-3"}).status, 0);
  // When --query is given twice, the last one is used.
  EXPECT_NE(fer({"retrieve", "--query", "a", "--query", "b"}).out.find("Query: b\n"),
            std::string::npos);
}

}  // namespace
}  // namespace fer_e2e
