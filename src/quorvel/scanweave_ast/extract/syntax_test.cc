#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
  detail::SyntaxTree tree(all_grammars().typescript, src, ParseBudget{0});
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
  g.parse_budget.cpu_micros = 1;
  EXPECT_TRUE(extract_symbols_ts_ast(g, ts, "f.ts", ".ts").empty());
  EXPECT_TRUE(extract_imports_ts_ast(g, ts, "f.ts", ".ts").empty());
  EXPECT_EQ(show(extract_symbols(g, ts, "f.ts", ".ts")), show(scanweave::extract_symbols_ts(ts, "f.ts")));
  EXPECT_EQ(extract_imports(g, ts, "f.ts", ".ts"), parse_relations_regex("f.ts", ts));
  const FileExtraction both = extract_file(g, ts, "f.ts", ".ts");
  EXPECT_EQ(show(both.symbols), show(scanweave::extract_symbols_ts(ts, "f.ts")));
  EXPECT_EQ(both.imports, parse_relations_regex("f.ts", ts));
  EXPECT_TRUE(both.parse_abandoned);
  // Go without a tree gets no symbols, and the regex import pass.
  EXPECT_EQ(show(extract_symbols(g, go, "f.go", ".go")), "");
  EXPECT_EQ(show(extract_imports(g, go, "f.go", ".go")), "imports:x");
  EXPECT_TRUE(extract_file(g, go, "f.go", ".go").parse_abandoned);
  // A file the parser finishes before it first looks at the clock, and one
  // no grammar serves, were not given up.
  EXPECT_FALSE(extract_file(g, "function f() {}", "f.ts", ".ts").parse_abandoned);
  EXPECT_FALSE(extract_file(g, ts, "f.php", ".php").parse_abandoned);
}

// Clocks handed to the parser in place of its thread's CPU clock.
namespace budget_clocks {

// A thread that never gets a processor: its CPU clock stands still however
// many wall-clock slices run out.
std::uint64_t standing() { return 0; }

// Reads the values of `script` one by one, then its last one again.
thread_local std::vector<std::uint64_t> script;
thread_local std::size_t reads = 0;
std::uint64_t scripted() { return script.at(std::min(reads++, script.size() - 1)); }

// Every node in walk order: type, byte span and child count (which fix the
// tree), so two trees compare as text.
std::string shape(const detail::SyntaxTree& tree) {
  std::string out;
  detail::walk_preorder(tree.root(), [&](TSNode n, TSNode) {
    out += std::string(detail::node_type(n)) + " " + std::to_string(ts_node_start_byte(n)) + "-" +
           std::to_string(ts_node_end_byte(n)) + " " + std::to_string(ts_node_child_count(n)) + "\n";
  });
  return out;
}

}  // namespace budget_clocks

TEST(Syntax, AParseThatWaitsSpendsNoneOfItsBudgetAndResumesToTheSameTree) {
  // Slices of one microsecond halt the parse every few hundred steps; the
  // clock says no CPU time went by, as for a thread that waits for a
  // processor, so each slice resumes where the last one stopped. The tree
  // is the one a single parse gives, syntax errors and their recovery
  // included.
  std::string ts, py, go = "package p\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    ts += "export const f" + n + " = <T,>(a: T) => a < b > (c) ? { x: [1, 2 } : g" + n + "(`t${a}`);\n";
    ts += "class C" + n + " { m(): void { if (x) { return } } @d p = 1; ]] }\nimport z from 'z" + n + "';\n";
    py += "def f" + n + "(a, *b, **c):\n    return [x for x in a if x] or {k: v for k, v in c}\n";
    py += "  class C" + n + "(B):\n\tpass\nimport a.b" + n + "\nprint 'x'\n";
    go += "func F" + n + "(a []int) (int, error) { for i := range a { if a[i] > 0 { return i, nil } }\n";
    go += "type T" + n + " struct { x int; y map[string]func() }\nvar v = T{x: 1,\n";
  }
  const Grammars& g = all_grammars();
  struct Case {
    const TSLanguage* lang;
    const std::string* src;
  };
  const std::string quotes = "export function alpha() {}\n" + std::string(1000, '\'');
  const ParseBudget waiting{1, 1, budget_clocks::standing};
  for (const Case& c : {Case{g.typescript, &ts}, Case{g.tsx, &ts}, Case{g.javascript, &ts},
                        Case{g.python, &py}, Case{g.go, &go}, Case{g.typescript, &quotes}}) {
    SCOPED_TRACE(c.src->substr(0, 20));
    const detail::SyntaxTree whole(c.lang, *c.src, ParseBudget{0});
    const detail::SyntaxTree sliced(c.lang, *c.src, waiting);
    ASSERT_TRUE(whole.parsed() && sliced.parsed());
    EXPECT_GT(sliced.slices(), 10u);
    EXPECT_EQ(budget_clocks::shape(sliced), budget_clocks::shape(whole));
    // A parse that ends within its budget is a single call: its first
    // slice is the whole budget.
    EXPECT_EQ(detail::SyntaxTree(c.lang, *c.src, ParseBudget{5'000'000, 1, budget_clocks::standing}).slices(),
              1u);
  }
}

TEST(Syntax, AParseIsGivenUpOnceItsThreadHasSpentTheBudget) {
  const std::string quotes = "export function alpha() {}\n" + std::string(3000, '\'');
  struct Case {
    std::vector<std::uint64_t> clock;  // start, then after each halted slice
    unsigned slices;
  };
  // A budget of 100 us: the first slice lasts 100 us, the next ones what is
  // left of the budget, at least 1 us. Spent just under the budget the
  // parse resumes; spent exactly the budget it is given up, and so it is
  // when the clock cannot be read.
  for (const Case& c : {Case{{5, 104, 105, 1'000'000}, 2}, Case{{5, 1'000'000}, 1}, Case{{UINT64_MAX}, 1}}) {
    SCOPED_TRACE(c.clock.size());
    budget_clocks::script = c.clock;
    budget_clocks::reads = 0;
    const detail::SyntaxTree tree(all_grammars().typescript, quotes,
                                  ParseBudget{100, 1, budget_clocks::scripted});
    EXPECT_FALSE(tree.parsed());
    EXPECT_EQ(tree.slices(), c.slices);
  }
}

TEST(Syntax, NextSliceIsWhatIsLeftOfTheBudgetButNotLessThanTheShortestSlice) {
  const ParseBudget b{1000, 10, nullptr};
  struct Case {
    std::uint64_t spent, slice;
  };
  for (const Case& c : {Case{0, 1000}, Case{400, 600}, Case{990, 10}, Case{995, 10}, Case{999, 10},
                        Case{1000, 0}, Case{5000, 0}}) {
    EXPECT_EQ(detail::next_slice(b, c.spent), c.slice) << c.spent;
  }
}

TEST(Syntax, TheBudgetCountsTheParsingThreadsOwnCpuTime) {
  // A parse on another thread spends its budget of 30 ms on its own clock
  // and is given up; the thread that waits for it meanwhile spends next to
  // nothing on its clock.
  const std::string quotes = "export function alpha() {}\n" + std::string(20000, '\'');
  bool parsed = true;
  std::uint64_t parser_spent = 0;
  const std::uint64_t before = detail::thread_cpu_micros();
  std::thread([&] {
    const std::uint64_t start = detail::thread_cpu_micros();
    parsed =
        detail::SyntaxTree(all_grammars().typescript, quotes, ParseBudget{30'000, 1'000, nullptr}).parsed();
    parser_spent = detail::thread_cpu_micros() - start;
  }).join();
  const std::uint64_t waiter_spent = detail::thread_cpu_micros() - before;
  EXPECT_FALSE(parsed);
  EXPECT_GE(parser_spent, 30'000u);
  EXPECT_LT(waiter_spent, 15'000u);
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
