#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"
#include "quorvel/scanweave_ast/extract/parse_memory.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::all_grammars;
using testing::show;

TEST(Syntax, NodeWithMoreThan65535ChildrenDoesNotBringTheProcessDown) {
  // Error recovery gathers every unclosed opener into one node; the runtime
  // miscounts past 65535 children and frees a stray pointer.
  const std::string opens(70000, '(');
  for (const char* ext : {".ts", ".py", ".go"}) {
    SCOPED_TRACE(ext);
    const std::string text = std::string(ext) == ".go" ? "package p\nvar x = " + opens : opens;
    const FileExtraction got = extract_file(all_grammars(), text + "\n", "f", ext);
    EXPECT_TRUE(got.symbols.empty());
  }
  // Later parses on the same thread are unaffected.
  EXPECT_EQ(show(extract_symbols_ts_ast(all_grammars(), "function f() {}", "f", ".ts")),
            "f utility medium - 0-0");
}

TEST(Syntax, ParseMemoryListsTheRuntimesBlocksUntilFreed) {
  detail::ParseMemory memory;
  TSParser* parser = ts_parser_new();
  EXPECT_GT(memory.live(), 0u);
  ts_parser_delete(parser);
  EXPECT_EQ(memory.live(), 0u);
  EXPECT_EQ(memory.ignored_frees(), 0u);
}

TEST(Syntax, NodeTextCutsToTheSourceAndKeepsCharactersWhole) {
  const std::string src = "const s = 'été';";
  detail::SyntaxTree tree(all_grammars().typescript, src, 0);
  std::string text;
  detail::walk_preorder(tree.root(), [&](TSNode n, TSNode) {
    if (detail::node_type(n) == "string") text = detail::node_text(n, src);
  });
  EXPECT_EQ(text, "'été'");
  // A source shorter than the tree's spans: the text is cut to it.
  detail::walk_preorder(tree.root(), [&](TSNode n, TSNode) {
    if (detail::node_type(n) == "string") text = detail::node_text(n, std::string_view(src).substr(0, 13));
  });
  EXPECT_EQ(text, "'é");
  // A cut inside a character drops the partial sequence.
  detail::walk_preorder(tree.root(), [&](TSNode n, TSNode) {
    if (detail::node_type(n) == "string") text = detail::node_text(n, std::string_view(src).substr(0, 12));
  });
  EXPECT_EQ(text, "'");
  EXPECT_EQ(detail::strip_ascii("\"'a'b\"\"", "'\""), "a'b");
  EXPECT_EQ(detail::strip_ascii("''", "'"), "");
}

TEST(Syntax, AParseOverItsBudgetReadsAsAMissingGrammar) {
  // Runs of quotes make error recovery quadratic. With a budget of one
  // microsecond the parser gives up on anything but a tiny file.
  const std::string ts = "import a from 'a';\nexport function f() {}\n" + std::string(3000, '\'');
  std::string go = "package p\nimport \"x\"\nfunc F() {}\n";
  for (int i = 0; i < 5000; ++i) go += "var v = 1\n";
  Grammars g = all_grammars();
  g.parse_budget_micros = 1;
  EXPECT_TRUE(extract_symbols_ts_ast(g, ts, "f.ts", ".ts").empty());
  EXPECT_TRUE(extract_imports_ts_ast(g, ts, "f.ts", ".ts").empty());
  EXPECT_EQ(show(extract_symbols(g, ts, "f.ts", ".ts")), show(scanweave::extract_symbols_ts(ts, "f.ts")));
  EXPECT_EQ(extract_imports(g, ts, "f.ts", ".ts"), parse_relations_regex("f.ts", ts));
  const FileExtraction both = extract_file(g, ts, "f.ts", ".ts");
  EXPECT_EQ(show(both.symbols), show(scanweave::extract_symbols_ts(ts, "f.ts")));
  EXPECT_EQ(both.imports, parse_relations_regex("f.ts", ts));
  // Go without a tree gets no symbols, and the regex import pass.
  EXPECT_EQ(show(extract_symbols(g, go, "f.go", ".go")), "");
  EXPECT_EQ(show(extract_imports(g, go, "f.go", ".go")), "imports:x");
}

TEST(Syntax, ThreadsExtractSideBySide) {
  // Each call owns its parser, tree and allocation record; the grammar set
  // is shared read-only. Mixed with hostile input that exercises the
  // allocator hooks, results match those of one thread.
  struct Input {
    std::string text, ext;
  };
  const std::vector<Input> inputs = {
      {"export function a() {}\nimport x from 'x';\nclass B { m() {} }\n", ".ts"},
      {"@app.get('/')\ndef r(): pass\nimport os\n", ".py"},
      {"package p\nimport \"fmt\"\ntype T struct{}\nfunc (T) M() {}\n", ".go"},
      {std::string(70000, '('), ".ts"},
  };
  auto run = [&](const Input& in) {
    const FileExtraction got = extract_file(all_grammars(), in.text, "f", in.ext);
    return show(got.symbols) + " | " + show(got.imports);
  };
  std::vector<std::string> want;
  for (const Input& in : inputs) want.push_back(run(in));
  std::vector<std::string> got(4 * inputs.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < inputs.size(); ++i) got[t * inputs.size() + i] = run(inputs[(i + t) % inputs.size()]);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (std::size_t i = 0; i < inputs.size(); ++i)
      EXPECT_EQ(got[t * inputs.size() + i], want[(i + t) % inputs.size()]);
}

}  // namespace
}  // namespace quorvel::scanweave_ast
