// End to end: the real `scanweave_ast` program on trees built in temporary
// directories, through every option. The golden cases under
// tests/cases/scanweave_ast/ run through the golden runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace scanweave_ast_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::e2e::Result;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;
using quorvel::json::Value;

Result run(const fs::path& cwd, const std::vector<std::string>& args, const std::string& without = "") {
  quorvel::e2e::RunOptions opts;
  opts.cwd = cwd;
  opts.env["SCANWEAVE_AST_WITHOUT"] = without;
  return quorvel::e2e::run_program(quorvel::e2e::program("scanweave_ast"), args, opts);
}

const Value* node(const Value& g, std::string_view id) {
  for (const Value& n : g.get("nodes")->as_array())
    if (n.get("id")->as_string() == id) return &n;
  return nullptr;
}

// Every file under `dir` with its bytes, to show a run changed nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.emplace_back(e.path().lexically_relative(dir).string(), e.is_regular_file() ? slurp(e.path()) : "<dir>");
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScanweaveAstCli, HelpOptionErrorsAndTheGrammarWarning) {
  TempDir t;
  Result help = run(t.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"Quorvel Pro AST graph builder", "Project root to scan", "Output JSON path",
                           "Compare AST vs regex side-by-side"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // A missing grammar of the first group is reported before anything else,
  // the help text included; Go alone is silent.
  Result warned = run(t.path(), {"--help"}, "tsx");
  EXPECT_EQ(warned.out.rfind("[warn] tree-sitter not available, falling back to regex: ", 0), 0u) << warned.out;
  EXPECT_EQ(warned.out.substr(warned.out.find('\n') + 1), help.out);
  EXPECT_EQ(run(t.path(), {"--help"}, "go").out, help.out);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"--root"}, {"--compare=yes"}, {"stray"}}) {
    Result r = run(t.path(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(t.path()));
}

TEST(ScanweaveAstCli, RootThatIsNoDirectoryIsAnErrorThatTouchesNothing) {
  TempDir t;
  spit(t / "proj/a.py", "def f():\n    return 1\n");
  ASSERT_EQ(run(t.path(), {"--root", "proj"}).status, 0);
  const auto before = snapshot(t.path());
  for (const char* root : {"missing", "proj/a.py"}) {
    for (bool comparing : {false, true}) {
      std::vector<std::string> args = {"--root", root, "--out", "fresh/g.json"};
      if (comparing) args.push_back("--compare");
      Result r = run(t.path(), args);
      EXPECT_EQ(r.status, 1) << root;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("root is not a directory"), std::string::npos) << r.err;
      EXPECT_EQ(snapshot(t.path()), before);
    }
  }
}

TEST(ScanweaveAstCli, DefaultAndRelativeOutputsLiveUnderTheWorkingDirectory) {
  TempDir t;
  spit(t / "proj/src/app.py", "def run():\n    pass\n");
  fs::create_directories(t / "work");
  Result r = run(t / "work", {"--root", (t / "proj").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[AST] 1 files, 1 symbols, 1 edges\n"
            "Wrote: .ferrule/info_graph.json\n"
            "Symbol index: .ferrule/symbol_index.json (1 symbols)\n");
  EXPECT_TRUE(fs::exists(t / "work/.ferrule/symbol_index.json"));
  EXPECT_FALSE(fs::exists(t / "proj/.ferrule"));

  // A bare name goes to the working directory; the printed path is normalised.
  r = run(t / "work", {"--root", "../proj", "--out", "./g.json"}, "python");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[regex-fallback] 1 files, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nWrote: g.json\nSymbol index: symbol_index.json ("), std::string::npos) << r.out;
  EXPECT_FALSE(quorvel::json::parse_file(t / "work/g.json").get("ast_mode")->as_bool());

  // An empty but existing root is a success with an empty graph and index.
  fs::create_directories(t / "empty");
  r = run(t / "work", {"--root", "../empty", "--out", "e//out/./g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[AST] 0 files, 0 symbols, 0 edges\nWrote: e/out/g.json\nSymbol index: e/out/symbol_index.json (0 symbols)\n");
  EXPECT_EQ(slurp(t / "work/e/out/symbol_index.json"), "{}");
}

TEST(ScanweaveAstCli, ADataDirectoryLinkedOutOfTheProjectReceivesNothing) {
  // A committed .ferrule link pointing at another project's data directory
  // (or back at the project itself): the default output refuses it, with
  // or without --compare, and the victim's files stay as they were.
  TempDir t;
  spit(t / "victim/.ferrule/info_graph.json", "victim graph");
  spit(t / "victim/.ferrule/symbol_index.json", "victim index");
  spit(t / "hostile/app.py", "def run():\n    pass\n");
  fs::create_directories(t / "dangling");
  const auto before = snapshot(t / "victim");
  for (const fs::path& target : {fs::path("../victim/.ferrule"), fs::path("."), fs::path("../dangling/none"),
                                 fs::path(".ferrule")}) {
    fs::remove(t / "hostile/.ferrule");
    fs::create_symlink(target, t / "hostile/.ferrule");
    for (bool comparing : {false, true}) {
      std::vector<std::string> args;
      if (comparing) args.push_back("--compare");
      const Result r = run(t / "hostile", args);
      SCOPED_TRACE(target.string() + (comparing ? " --compare" : ""));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "scanweave_ast: error: refusing to write into .ferrule: it leads outside the project\n");
    }
  }
  EXPECT_EQ(snapshot(t / "victim"), before);
  EXPECT_TRUE(fs::is_empty(t / "dangling"));
  EXPECT_FALSE(fs::exists(t / "hostile/info_graph.json"));

  // An --out the user typed is taken as given, through the link too.
  fs::remove(t / "hostile/.ferrule");
  fs::create_symlink("../victim/.ferrule", t / "hostile/.ferrule");
  const Result typed = run(t / "hostile", {"--out", ".ferrule/info_graph.json"});
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_NE(slurp(t / "victim/.ferrule/info_graph.json"), "victim graph");

  // A .ferrule link that stays inside the project is written through.
  fs::remove(t / "hostile/.ferrule");
  fs::create_directories(t / "hostile/data");
  fs::create_symlink("data", t / "hostile/.ferrule");
  const Result inside = run(t / "hostile", {});
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_TRUE(fs::exists(t / "hostile/data/info_graph.json"));
}

TEST(ScanweaveAstCli, PreviousGraphNodesAreReusedWhenUsable) {
  TempDir t;
  spit(t / "proj/a.md", "# Unchanged heading text\n");
  ASSERT_EQ(run(t.path(), {"--root", "proj", "--out", "g.json"}).status, 0);
  const Value first = quorvel::json::parse_file(t / "g.json");
  const std::string hash = node(first, "a.md")->get("file_hash")->as_string();
  const std::string prior = "{\"nodes\": [{\"id\": \"a.md\", \"kind\": \"file\", \"summary\": \"Stored.\", \"file_hash\": \"" +
                            hash + "\"}";

  // With a byte-order mark, the stored summary is kept.
  spit(t / "g.json", "\xEF\xBB\xBF" + prior + "]}");
  ASSERT_EQ(run(t.path(), {"--root", "proj", "--out", "g.json"}).status, 0);
  EXPECT_EQ(node(quorvel::json::parse_file(t / "g.json"), "a.md")->get("summary")->as_string(), "Stored.");

  // One file node without an id makes the whole previous graph unusable.
  spit(t / "g.json", prior + ", {\"kind\": \"file\"}]}");
  ASSERT_EQ(run(t.path(), {"--root", "proj", "--out", "g.json"}).status, 0);
  EXPECT_EQ(node(quorvel::json::parse_file(t / "g.json"), "a.md")->get("summary")->as_string(),
            node(first, "a.md")->get("summary")->as_string());
}

TEST(ScanweaveAstCli, UnwritableOutputsEndWithStatusOne) {
  TempDir t;
  spit(t / "proj/a.md", "# A\n");
  // --out names a directory: the scan runs, the graph write fails.
  fs::create_directories(t / "outdir");
  Result r = run(t.path(), {"--root", "proj", "--out", "outdir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("scanweave_ast: error: "), std::string::npos) << r.err;

  // The symbol index cannot replace a directory: the new graph stays.
  fs::create_directories(t / "o/symbol_index.json");
  r = run(t.path(), {"--root", "proj", "--out", "o/g.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_regular_file(t / "o/g.json"));
}

TEST(ScanweaveAstCompare, WritesBothGraphsAndNoSymbolIndex) {
  TempDir t;
  spit(t / "proj/a.ts", "export function alpha() {}\n");
  Result r = run(t.path(), {"--root", "proj", "--out", "cmp/g.json", "--compare"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Comparing AST vs Regex on: proj\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  Symbols found ONLY by AST (0 total): []\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  AST graph:   cmp/g.json\n  Regex graph: cmp/info_graph_regex.json\n\n"), std::string::npos);
  EXPECT_TRUE(quorvel::json::parse_file(t / "cmp/g.json").get("ast_mode")->as_bool());
  EXPECT_FALSE(quorvel::json::parse_file(t / "cmp/info_graph_regex.json").get("ast_mode"));
  EXPECT_FALSE(fs::exists(t / "cmp/symbol_index.json"));

  // Without the regex builder only the syntax-tree graph is written.
  r = run(t.path(), {"--root", "proj", "--out", "g2.json", "--compare"}, "regex");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  [warn] Original scanweave not found \xE2\x80\x94 skipping regex comparison\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(t / "g2.json"));
  EXPECT_FALSE(fs::exists(t / "info_graph_regex.json"));
}

}  // namespace
}  // namespace scanweave_ast_e2e
