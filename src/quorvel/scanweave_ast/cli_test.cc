// The command line run in-process with the settings main would read from
// the environment: the run uses the grammar set and worker count it is
// given, and nothing else decides them.
#include "quorvel/scanweave_ast/cli.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "quorvel/common/json.h"
#include "quorvel/scanweave_ast/walk.h"
#include "support/testing.h"

namespace quorvel::scanweave_ast {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

TEST(AstCli, ARunUsesTheGrammarSetAndWorkerCountItIsGiven) {
  TempDir t;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    write_file(t / ("p/m" + n + ".go"), "package m\nfunc Handle" + n + "() {}\n");
    write_file(t / ("p/s" + n + ".py"), "class Model" + n + ":\n    pass\n");
  }
  struct Case {
    const char* without;
    bool ast_mode;
    bool go_symbols;  // Go has no regex fallback: without its grammar, no symbols
  };
  for (const Case& c : {Case{"", true, true}, Case{"python,go", false, false}}) {
    std::string first;
    for (const unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(std::string("without '") + c.without + "' on " + std::to_string(workers));
      const Settings settings{load_grammars(c.without), workers};
      const fs::path out = t / ("out" + std::to_string(workers) + "/info_graph.json");
      ASSERT_EQ(run_cli("scanweave_ast", {"--root", (t / "p").string(), "--out", out.string()}, settings), 0);
      const std::string text = read_file(out);
      const json::Value g = json::parse(text);
      EXPECT_EQ(g.get("ast_mode")->as_bool(), c.ast_mode);
      bool go_symbol = false;
      for (const json::Value& n : g.get("nodes")->as_array())
        go_symbol = go_symbol || n.get("id")->as_string() == "m0.go::Handle0";
      EXPECT_EQ(go_symbol, c.go_symbols);
      // The graph is the same whatever the worker count.
      if (first.empty()) first = text;
      EXPECT_TRUE(text == first);
    }
  }
  // The warning main prints for such a set before anything else.
  EXPECT_EQ(startup_warning(load_grammars("python,go")),
            "[warn] tree-sitter not available, falling back to regex: "
            "the Python grammar is switched off by SCANWEAVE_AST_WITHOUT");
}

TEST(AstCli, AParseGivenUpIsReportedInWalkOrderWhateverTheWorkers) {
  // With a budget of one microsecond every file but a tiny one is given
  // up. Each says so on one line before the report, escaped (a name
  // cannot add a line of its own), once (not again for a link to it), in
  // walk order on any number of workers; the graph stays the same too.
  TempDir t;
  const std::string quotes = "export function alpha() {}\n" + std::string(3000, '\'');
  std::string go = "package p\nfunc Beta() {}\n";
  for (int i = 0; i < 2000; ++i) go += "var v = 1\n";
  write_file(t / "p/a.ts", quotes);
  write_file(t / "p/b.go", go);
  write_file(t / "p/c.py", "def gamma(): pass\n");
  write_file(t / "p/n\nl.js", quotes);
  fs::create_symlink("a.ts", t / "p/z.ts");
  Settings settings{load_grammars(""), 1};
  settings.grammars.parse_budget.cpu_micros = 1;
  const std::map<std::string, std::string> warning = {
      {"a.ts",
       "[warn] a.ts: parse given up after 1e-06 s of CPU time, symbols and imports from the regex fallback"},
      {"b.go",
       "[warn] b.go: parse given up after 1e-06 s of CPU time, no symbols, imports from the regex fallback"},
      {"n\nl.js",
       "[warn] n\\nl.js: parse given up after 1e-06 s of CPU time, symbols and imports from the regex "
       "fallback"}};
  std::string expected;
  for (const fs::path& p : walk_files(t / "p"))
    if (auto it = warning.find(p.filename().string()); it != warning.end()) expected += it->second + "\n";
  expected += "[AST] 4 files, 3 symbols, 3 edges\n";
  std::string first;
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    settings.workers = workers;
    const fs::path out = t / ("out" + std::to_string(workers) + "/info_graph.json");
    ::testing::internal::CaptureStdout();
    const int status =
        run_cli("scanweave_ast", {"--root", (t / "p").string(), "--out", out.string()}, settings);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed.substr(0, printed.find("Wrote: ")), expected);
    const std::string text = read_file(out);
    if (first.empty()) first = text;
    EXPECT_TRUE(text == first);
  }
}

}  // namespace
}  // namespace quorvel::scanweave_ast
