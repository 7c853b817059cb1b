// End to end: the real `scanweave` program on trees built in temporary
// directories (links, FIFOs, many files) and runs in sequence; the golden
// cases under tests/cases/scanweave/ run through the golden runner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace scanweave_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::json::Value;

using quorvel::e2e::Result;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;

// Runs scanweave with `args` in the working directory `cwd`.
Result run(const fs::path& cwd, const std::vector<std::string>& args) {
  // Only the working directory is set, so a relative --out, and the default output path, resolve
  // against cwd rather than the test process's own directory.
  quorvel::e2e::RunOptions opts;
  opts.cwd = cwd;
  return quorvel::e2e::run_program(quorvel::e2e::program("scanweave"), args, opts);
}

// Keeps only nodes whose kind is "file" and sorts their ids, so a test can compare against a fixed
// vector whatever order the graph lists its nodes in.
std::vector<std::string> file_ids(const Value& graph) {
  std::vector<std::string> ids;
  for (const Value& n : graph.as_object().at("nodes").as_array())
    if (n.get("kind")->as_string() == "file") ids.push_back(n.get("id")->as_string());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Linear search that returns the first node with a matching id, or nullptr when there is none;
// callers that chain ->get on the result rely on the id being present.
const Value* node(const Value& graph, std::string_view id) {
  for (const Value& n : graph.as_object().at("nodes").as_array())
    if (n.get("id")->as_string() == id) return &n;
  return nullptr;
}

// Splits on '\n' and drops the separators; a final newline closes the last line instead of adding
// an empty one. For example, "a\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool pure_ascii(const std::string& s) {
  // The cast to unsigned char makes UTF-8 lead and continuation bytes (0x80 and up) fail the
  // check; as plain signed chars they would be negative and pass. An empty string counts as ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Every file under `dir` with its bytes, to show a run changed nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  // Entries are sorted by relative path because recursive_directory_iterator gives no fixed order.
  // Directories and other non-regular entries are recorded as "<dir>", so a newly created empty
  // directory still shows up as a difference.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.emplace_back(e.path().lexically_relative(dir).string(), e.is_regular_file() ? slurp(e.path()) : "<dir>");
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScanweaveCli, MissingOrFileRootIsAnErrorThatTouchesNothing) {
  TempDir t;
  spit(t / "proj/a.py", "def f():\n    return 1\n");
  spit(t / "proj/notes.md", "# Notes\n");
  const fs::path work = t / "work";
  fs::create_directories(work);
  // Both backends run once first, so the JSON outputs and the SQLite store are all in the
  // snapshot; a later failing run that touched any of them would change it.
  ASSERT_EQ(run(work, {"--root", (t / "proj").string(), "--out", "out/g.json", "--force-json"}).status, 0);
  ASSERT_EQ(run(work, {"--root", (t / "proj").string(), "--out", "out/g.json", "--force-sqlite"}).status, 0);
  const auto before = snapshot(work);

  // One root that does not exist and one that is a regular file, each tried with both backends;
  // after every run the working tree must match the snapshot byte for byte.
  for (const std::string& root : {(t / "missing").string(), (t / "proj/notes.md").string()}) {
    for (const char* backend : {"--force-json", "--force-sqlite"}) {
      Result r = run(work, {"--root", root, "--out", "out/g.json", backend});
      EXPECT_EQ(r.status, 1) << root << " " << backend;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("root is not a directory"), std::string::npos) << r.err;
      EXPECT_EQ(snapshot(work), before);
    }
  }
  // No output directory is created either.
  Result r = run(work, {"--root", (t / "missing").string(), "--out", "new/dir/g.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(work / "new"));
}

TEST(ScanweaveCli, AnOutputDirectoryThatCannotBeCreatedEndsWithStatusOne) {
  TempDir t;
  spit(t / "proj/a.md", "# A\n");
  // A regular file named blocked sits where --out needs a directory, so creating blocked/ fails
  // after the scan itself has succeeded.
  spit(t / "blocked", "a regular file where the output directory should be");
  Result r = run(t.path(), {"--root", (t / "proj").string(), "--out", "blocked/g.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("scanweave: error: "), std::string::npos) << r.err;
}

TEST(ScanweaveCli, LinksPlantedAtOutputsAreReplacedNeverWrittenThrough) {
  // A cloned project can commit links where the default outputs go.
  TempDir t;
  spit(t / "proj/a.py", "def f():\n    return 1\n");
  spit(t / "precious", "keep me");
  for (const char* backend : {"--force-json", "--force-sqlite"}) {
    SCOPED_TRACE(backend);
    // Each backend gets its own directory, named after its flag (for example t/--force-json), so
    // the two runs cannot see each other's links.
    const fs::path out = t / backend;
    fs::create_directories(out);
    // Every output name, including the SQLite store and its -wal and -journal side files, is a
    // link to precious; a write through any one of them would change its bytes.
    for (const char* name : {"info_graph.json", "symbol_index.json", "info_graph.db",
                             "info_graph.db-wal", "info_graph.db-journal"})
      fs::create_symlink(t / "precious", out / name);
    Result r = run(t.path(), {"--root", (t / "proj").string(), "--out",
                              (out / "info_graph.json").string(), backend});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(t / "precious"), "keep me");
    // The JSON outputs must have been replaced by real files. Merely leaving the links in place
    // would also keep precious intact, so this is checked separately.
    for (const char* name : {"info_graph.json", "symbol_index.json"})
      EXPECT_FALSE(fs::is_symlink(out / name)) << name;
    // The store is only opened by the SQLite backend.
    EXPECT_EQ(fs::is_symlink(out / "info_graph.db"), std::string(backend) == "--force-json");
    // The replacement index holds the real symbol, which shows the scan's result was written into
    // the new file.
    EXPECT_NE(slurp(out / "symbol_index.json").find("a.py::f"), std::string::npos);
  }
}

TEST(ScanweaveCli, AnOutputThatIsNotARegularFileIsRefusedBeforeAnythingIsWritten) {
  TempDir t;
  spit(t / "proj/a.py", "def f():\n    return 1\n");
  struct Case {
    const char* special;  // which output is the FIFO or directory
    const char* backend;
  };
  // Each case pairs an output with a backend that writes it; under --force-sqlite, info_graph.json
  // is the stub graph file beside the store.
  for (const Case& c : {Case{"info_graph.json", "--force-json"}, Case{"symbol_index.json", "--force-json"},
                        Case{"info_graph.db", "--force-sqlite"}, Case{"info_graph.json", "--force-sqlite"}}) {
    for (bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(c.special) + " " + c.backend + (fifo ? " fifo" : " dir"));
      // A fresh working directory for each case, so nothing created by one case can affect the
      // next.
      TempDir work;
      const fs::path special = work / c.special;
      if (fifo) {
        // A FIFO with no reader would block a writer that opened it, so the run has to refuse it
        // without writing to it.
        ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
      } else {
        fs::create_directory(special);
      }
      Result r = run(work.path(), {"--root", (t / "proj").string(), "--out", "info_graph.json", c.backend});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.special), std::string::npos) << r.err;
      // Afterwards the directory must hold only the special entry: no other output was created
      // before the refusal, and the FIFO or directory itself was not replaced.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(work.path())) names.push_back(e.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{c.special});
      EXPECT_EQ(fifo, fs::is_fifo(special));
    }
  }
}

TEST(ScanweaveCli, OptionErrorsExitTwoAndHelpExitsZero) {
  TempDir t;
  // --force fails because it is a prefix of both --force-json and --force-sqlite, while a unique
  // prefix such as --force-s is accepted elsewhere.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"--root"}, {"--force-json=yes"}, {"stray"}, {"--force"}}) {
    Result r = run(t.path(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error:"), std::string::npos) << r.err;
  }
  // Option errors leave the working directory empty, and so does help, checked once both forms
  // have run.
  EXPECT_TRUE(fs::is_empty(t.path()));
  for (const char* flag : {"-h", "--help"}) {
    Result r = run(t.path(), {flag});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"Scan project and build information graph.", "Project root to scan.", "Output JSON path.",
                             "Force SQLite regardless of file count.", "Force JSON regardless of file count."})
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_empty(t.path()));
}

TEST(ScanweaveCli, AReportThatCannotBeWrittenIsAFailure) {
  TempDir t;
  spit(t / "proj/a.md", "# A\n");
  for (const char* backend : {"--force-json", "--force-sqlite"}) {
    // Runs through /bin/sh so stdout can be redirected to /dev/full, where every write fails with
    // ENOSPC. The program path is passed after the script and is read there as $0.
    const Result r = quorvel::e2e::run_program(
        "/bin/sh",
        {"-c", "exec \"$0\" --root proj --out g.json " + std::string(backend) + " >/dev/full",
         quorvel::e2e::program("scanweave").string()},
        quorvel::e2e::RunOptions{t.path()});
    EXPECT_EQ(r.status, 1) << backend;
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << backend << "\n" << r.err;
  }
}

TEST(ScanweaveCli, DefaultOutIsCreatedUnderTheWorkingDirectory) {
  TempDir t;
  spit(t / "proj/readme.md", "");
  const fs::path work = t / "work";
  fs::create_directories(work);
  // The --root=value form is also accepted; no --out is given, so the default path under the
  // working directory is used.
  Result r = run(work, {"--root=" + (t / "proj").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Scanned: 1 files, 0 symbols, 0 edges [JSON]\n"
            "Wrote: ferrule-dashboard/data/info_graph.json\n"
            "Symbol index: ferrule-dashboard/data/symbol_index.json (0 symbols)\n");
  EXPECT_EQ(slurp(work / "ferrule-dashboard/data/symbol_index.json"), "{}");
  Value g = quorvel::json::parse_file(work / "ferrule-dashboard/data/info_graph.json");
  // The graph stores the root as it was given, here an absolute path outside the working
  // directory.
  EXPECT_EQ(g.get("root")->as_string(), (t / "proj").string());
}

TEST(ScanweaveCli, OutPathIsShownNormalisedWithItsDotDotStepsKept) {
  TempDir t;
  spit(t / "proj/a.md", "# A\n");
  const fs::path work = t / "work";
  fs::create_directories(work);
  const std::string abs = t.path().string();
  struct Case {
    std::string out;  // --out as given
    std::string dir;  // the directory part the three printed and stored paths share
    std::string name;
  } cases[] = {
      {"./g.json", "", "g.json"},
      {"a//b/./g.json", "a/b/", "g.json"},
      {"a/../g.json", "a/../", "g.json"},
      {"../up/./g.json", "../up/", "g.json"},
      {abs + "//abs/g.json/", abs + "/abs/", "g.json"},
  };
  // In each case, the printed graph path, the printed index path and the stub's db_path share
  // c.dir: doubled slashes and '.' steps are dropped, '..' steps are kept, and the absolute case
  // loses its trailing slash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Result r = run(work, {"--root", (t / "proj").string(), "--out", c.out, "--force-sqlite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)\n"
                     "Scanned: 1 files, 0 symbols, 0 edges [SQLite]\n"
                     "Wrote: " + c.dir + c.name + "\n"
                     "Symbol index: " + c.dir + "symbol_index.json (0 symbols)\n");
    // An empty or relative c.dir resolves against work, and an absolute one is used as it is. For
    // example, "../up/" gives work/../up, which is t/up.
    const fs::path base = c.dir.empty() || c.dir[0] != '/' ? work / c.dir : fs::path(c.dir);
    Value stub = quorvel::json::parse_file(base / c.name);
    EXPECT_EQ(stub.get("db_path")->as_string(), c.dir + "info_graph.db");
    EXPECT_TRUE(fs::exists(base / "info_graph.db"));
    EXPECT_EQ(slurp(base / "symbol_index.json"), "{}");
  }
}

TEST(ScanweaveCli, TheStoreIsChosenFromThirtyThousandScannableFilesOn) {
  // Empty files, 500 to a directory (the density cap skips more), and a
  // skipped file that must not count.
  TempDir t;
  // i / 500 puts 500 files in each directory; for example, i = 1234 lands in d2. Each directory is
  // created with its first file, when i % 500 == 0.
  for (int i = 0; i < 29999; ++i) {
    const fs::path dir = t / "proj" / ("d" + std::to_string(i / 500));
    if (i % 500 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i) + ".md"));
  }
  // The .txt file is expected to be skipped, so it must not count toward the threshold.
  spit(t / "proj/notes.txt", "");
  auto backend = [&] {
    Result r = run(t.path(), {"--root", (t / "proj").string(), "--out", "out/g.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // When SQLite is chosen, the "Large repo detected" notice comes first and the Scanned line is
    // second; otherwise the Scanned line is first.
    return lines(r.out).at(r.out.rfind("Large", 0) == 0 ? 1 : 0);
  };
  EXPECT_EQ(backend(), "Scanned: 29999 files, 0 symbols, 0 edges [JSON]");
  // One more .md file brings the count from 29999 to 30000, the point where the choice flips.
  spit(t / "proj/last.md", "");
  EXPECT_EQ(backend(), "Scanned: 30000 files, 0 symbols, 0 edges [SQLite]");
}

TEST(ScanweaveCli, SqliteBackendWritesStubStoreAndIndexFromTheStore) {
  TempDir t;
  spit(t / "proj/app.py", "import os\n\ndef handler():\n    return 1\n\ndef other():\n    return 2\n");
  spit(t / "proj/docs/readme.md", "# Docs\n");
  // Both flags: SQLite wins; a unique prefix of an option is accepted.
  Result r = run(t.path(), {"--root", (t / "proj").string(), "--out", "g.json", "--force-s", "--force-json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // Four lines: the SQLite notice, the scan summary, the Wrote line and the Symbol index line.
  ASSERT_EQ(out.size(), 4u) << r.out;
  EXPECT_EQ(out[0], "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)");
  EXPECT_EQ(out[1].rfind("Scanned: 2 files, ", 0), 0u) << out[1];
  EXPECT_NE(out[1].find(" edges [SQLite]"), std::string::npos);
  EXPECT_EQ(out[2], "Wrote: g.json");
  Value stub = quorvel::json::parse_file(t / "g.json");
  std::vector<std::string> keys;
  for (const auto& [k, v] : stub.as_object()) keys.push_back(k);
  // Keys are compared in the object's iteration order, so the order of the stub's fields is
  // checked as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "backend", "db_path", "node_count", "edge_count", "file_count",
                                            "symbol_count", "nodes", "edges"}));
  EXPECT_EQ(stub.get("db_path")->as_string(), "info_graph.db");
  EXPECT_EQ(stub.get("backend")->as_string(), "sqlite");
  EXPECT_TRUE(fs::exists(t / "info_graph.db"));
  const std::int64_t symbols = stub.get("symbol_count")->as_int();
  // app.py defines handler and other, so there are at least two symbols.
  EXPECT_GE(symbols, 2);
  EXPECT_EQ(out[3], "Symbol index: symbol_index.json (" + std::to_string(symbols) + " symbols)");
  Value index = quorvel::json::parse_file(t / "symbol_index.json");
  // Each symbol has one index entry, so the index size must equal symbol_count.
  EXPECT_EQ(std::int64_t(index.as_object().size()), symbols);
  const Value* handler = index.get("app.py::handler");
  ASSERT_NE(handler, nullptr);
  std::vector<std::string> entry_keys;
  for (const auto& [k, v] : handler->as_object()) entry_keys.push_back(k);
  EXPECT_EQ(entry_keys, (std::vector<std::string>{"line_start", "line_end", "body_hash", "confidence", "path"}));
  EXPECT_TRUE(handler->get("line_start")->is_int());
}

TEST(ScanweaveCli, JsonRescanReusesUnchangedFilesAndRebuildsChangedOnes) {
  TempDir t;
  spit(t / "proj/same.md", "# Same\n");
  spit(t / "proj/changed.md", "# Before\n");
  const std::vector<std::string> args = {"--root", (t / "proj").string(), "--out", "g.json"};
  Result first = run(t.path(), args);
  ASSERT_EQ(first.status, 0) << first.err;

  // Stored values of an unchanged file are kept as they are.
  Value g = quorvel::json::parse_file(t / "g.json");
  // Every node gets a summary and keywords the scanner would not produce itself, so any value
  // carried over from the previous graph is easy to spot.
  for (Value& n : g.as_object()["nodes"].as_array()) {
    n.as_object().set("summary", "stored summary");
    n.as_object().set("keywords", quorvel::json::Array{"stored"});
  }
  spit(t / "g.json", quorvel::json::dumps(g, quorvel::json::Style::Indent2));
  // Only changed.md's contents change; same.md is byte-identical, so its stored node should be
  // reused.
  spit(t / "proj/changed.md", "# After\n");
  ASSERT_EQ(run(t.path(), args).status, 0);
  Value again = quorvel::json::parse_file(t / "g.json");
  EXPECT_EQ(node(again, "same.md")->get("summary")->as_string(), "stored summary");
  EXPECT_EQ(node(again, "changed.md")->get("content")->as_string(), "# After\n");
  EXPECT_NE(node(again, "changed.md")->get("summary")->as_string(), "stored summary");

  // An unusable previous graph (invalid JSON, a list, a leading BOM) means
  // a full rescan with the same report as a first run.
  const std::string fresh = slurp(t / "g.json");
  for (const std::string& bad : {std::string("{not json"), std::string("[]"), "\xEF\xBB\xBF" + fresh}) {
    spit(t / "g.json", bad);
    Result r = run(t.path(), args);
    // The report matches the first run exactly because nothing from the bad graph is carried over.
    EXPECT_EQ(r.out, first.out);
    Value rebuilt = quorvel::json::parse_file(t / "g.json");
    EXPECT_NE(node(rebuilt, "same.md")->get("summary")->as_string(), "stored summary");
  }
}

TEST(ScanweaveCli, SwitchingFromSqliteToJsonLeavesTheStoreAlone) {
  TempDir t;
  spit(t / "proj/a.md", "# A\n");
  const std::vector<std::string> base = {"--root", (t / "proj").string(), "--out", "out/g.json"};
  auto with = [&](const char* flag) {
    auto a = base;
    a.push_back(flag);
    return a;
  };
  ASSERT_EQ(run(t.path(), with("--force-sqlite")).status, 0);
  // The store's bytes are read now so the JSON run can be shown to leave it unchanged.
  const std::string db = slurp(t / "out/info_graph.db");
  Result r = run(t.path(), with("--force-json"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Three lines means there is no SQLite notice: the JSON backend ran.
  EXPECT_EQ(lines(r.out).size(), 3u);
  EXPECT_EQ(slurp(t / "out/info_graph.db"), db);
  EXPECT_EQ(file_ids(quorvel::json::parse_file(t / "out/g.json")), std::vector<std::string>{"a.md"});
}

TEST(ScanweaveCli, NonAsciiNamesAndTextAreEscapedInBothFiles) {
  TempDir t;
  // The file name, the function name and the returned string contain two-byte and four-byte UTF-8
  // sequences.
  spit(t / "proj/caf\xC3\xA9.py", "def na\xC3\xAFve():\n    return '\xF0\x9F\x98\x80'\n");
  ASSERT_EQ(run(t.path(), {"--root", (t / "proj").string(), "--out", "g.json"}).status, 0);
  const std::string graph = slurp(t / "g.json"), index = slurp(t / "symbol_index.json");
  EXPECT_TRUE(pure_ascii(graph));
  EXPECT_TRUE(pure_ascii(index));
  EXPECT_NE(graph.find("caf\\u00e9.py"), std::string::npos);
  EXPECT_NE(graph.find("\\ud83d\\ude00"), std::string::npos);
  EXPECT_NE(index.find("caf\\u00e9.py::na\\u00efve"), std::string::npos);
}

TEST(ScanweaveCli, LinksNeverDuplicateIdsOrPullInOutsideFiles) {
  TempDir t;
  spit(t / "proj/real/a.py", "def f():\n    return 1\n");
  spit(t / "secret/credentials.md", "aws_secret_access_key = SHOULD-NOT-APPEAR\n");
  // alias points at a directory inside the root, while notes.md and secret_dir lead outside it.
  fs::create_directory_symlink(t / "proj/real", t / "proj/alias");
  fs::create_symlink(t / "secret/credentials.md", t / "proj/notes.md");
  fs::create_directory_symlink(t / "secret", t / "proj/secret_dir");
  for (const char* backend : {"--force-json", "--force-sqlite"}) {
    SCOPED_TRACE(backend);
    TempDir work;
    Result r = run(work.path(), {"--root", (t / "proj").string(), "--out", "g.json", backend});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only real/a.py is counted: the alias adds no duplicate, and the outside links are not
    // followed.
    EXPECT_NE(r.out.find("Scanned: 1 files, 1 symbols, 1 edges"), std::string::npos) << r.out;
    // Every file the run wrote, the SQLite store included, is searched for the outside file's
    // marker text.
    for (const auto& [name, bytes] : snapshot(work.path()))
      EXPECT_EQ(bytes.find("SHOULD-NOT-APPEAR"), std::string::npos) << name;
  }
  TempDir work;
  // This run uses the default backend, which writes a JSON graph, so the file ids can be read from
  // it.
  ASSERT_EQ(run(work.path(), {"--root", (t / "proj").string(), "--out", "g.json"}).status, 0);
  EXPECT_EQ(file_ids(quorvel::json::parse_file(work / "g.json")), std::vector<std::string>{"real/a.py"});
}

TEST(ScanweaveCli, AutomaticChoiceSwitchesToSqliteAtThirtyThousandFiles) {
  TempDir t;
  // 29,999 empty files spread below the density cap, then one more.
  for (int d = 0; d < 60; ++d) {
    const fs::path dir = t / "proj" / ("d" + std::to_string(d));
    fs::create_directories(dir);
    // The d * 500 + i bound stops at 29999 files in total, so d59 receives only 499 of them.
    for (int i = 0; i < 500 && d * 500 + i < 29999; ++i) std::ofstream(dir / (std::to_string(i) + ".md"));
  }
  Result below = run(t.path(), {"--root", (t / "proj").string(), "--out", "g.json"});
  ASSERT_EQ(below.status, 0) << below.err;
  // Below the threshold there is no notice, so the Scanned line comes first.
  EXPECT_EQ(lines(below.out)[0], "Scanned: 29999 files, 0 symbols, 0 edges [JSON]");
  spit(t / "proj/last.md", "");
  Result at = run(t.path(), {"--root", (t / "proj").string(), "--out", "g.json"});
  ASSERT_EQ(at.status, 0) << at.err;
  EXPECT_EQ(lines(at.out)[0], "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)");
  EXPECT_EQ(lines(at.out)[1], "Scanned: 30000 files, 0 symbols, 0 edges [SQLite]");
}

}  // namespace
}  // namespace scanweave_e2e
