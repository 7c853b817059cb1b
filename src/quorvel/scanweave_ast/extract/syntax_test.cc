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
  const std::size_t held = memory.live_bytes();
  EXPECT_GT(held, 0u);
  ts_parser_delete(parser);
  EXPECT_EQ(memory.live(), 0u);
  EXPECT_EQ(memory.ignored_frees(), 0u);
  // Freed blocks no longer count as held; they still count as handed out.
  EXPECT_EQ(memory.live_bytes(), 0u);
  EXPECT_EQ(memory.peak_bytes(), held);
  EXPECT_EQ(memory.allocated_bytes(), held);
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
  EXPECT_EQ(both.given_up, GiveUp::cpu);
  // Go without a tree gets no symbols, and the regex import pass.
  EXPECT_EQ(show(extract_symbols(g, go, "f.go", ".go")), "");
  EXPECT_EQ(show(extract_imports(g, go, "f.go", ".go")), "imports:x");
  EXPECT_EQ(extract_file(g, go, "f.go", ".go").given_up, GiveUp::cpu);
  // A file the parser finishes before it first looks at the clock, and one
  // no grammar serves, were not given up.
  EXPECT_EQ(extract_file(g, "function f() {}", "f.ts", ".ts").given_up, GiveUp::none);
  EXPECT_EQ(extract_file(g, ts, "f.php", ".php").given_up, GiveUp::none);
}

TEST(Syntax, AParsePastItsMemoryBoundIsGivenUp) {
  // Unclosed generic calls and index expressions make the runtime's error
  // recovery hold memory in proportion to their number (a 299 KB file:
  // hundreds of MB). With a bound of 1 MiB the parse stops soon after
  // passing it and the file is read by the fallbacks; within the default
  // bound the same files parse.
  std::string ts = "import a from 'a';\nexport function f() {}\n", go = "package p\nimport \"x\"\nfunc F() {}\nvar x = ";
  for (int i = 0; i < 3000; ++i) ts += "f<a>(";
  for (int i = 0; i < 3000; ++i) go += "a[";
  const std::size_t bound = 1 << 20;
  Grammars small = all_grammars();
  small.parse_budget.memory_bytes = bound;
  for (const auto& [text, ext] : {std::pair{&ts, ".ts"}, std::pair{&go, ".go"}}) {
    SCOPED_TRACE(ext);
    const FileExtraction whole = extract_file(all_grammars(), *text, "f", ext);
    EXPECT_EQ(whole.given_up, GiveUp::none);
    EXPECT_EQ(show(whole.imports), "imports:" + std::string(ext == std::string(".ts") ? "a" : "x"));
    EXPECT_GT(whole.tree_peak_bytes, 4 * bound);
    const FileExtraction cut = extract_file(small, *text, "f", ext);
    EXPECT_EQ(cut.given_up, GiveUp::memory);
    EXPECT_EQ(show(cut.symbols), ext == std::string(".ts") ? show(scanweave::extract_symbols_ts(ts, "f")) : "");
    EXPECT_EQ(cut.imports, parse_relations_regex("f", *text));
    // The flag is read every hundred steps or so: the overrun is small.
    EXPECT_GT(cut.tree_peak_bytes, bound);
    EXPECT_LT(cut.tree_peak_bytes, bound + bound / 4);
    EXPECT_EQ(show(extract_symbols(small, *text, "f", ext)), show(cut.symbols));
    EXPECT_EQ(extract_imports(small, *text, "f", ext), cut.imports);
  }
  EXPECT_TRUE(extract_symbols_ts_ast(small, ts, "f", ".ts").empty());
  EXPECT_TRUE(extract_imports_go_ast(small, go, "f").empty());
}

TEST(Syntax, TheMemoryBoundHoldsForTheWalksOverTheTreeToo) {
  // A deep tree that its parse builds within the bound: the walk's path
  // and cursor, as deep as the tree, take it past, and the file is given
  // up as if the parse had.
  std::string ts = "import a from 'a';\nexport const v = 0";
  for (int i = 0; i < 20000; ++i) ts += "+1";
  ts += ";\n";
  const std::size_t parse_peak =
      detail::SyntaxTree(all_grammars().typescript, ts, ParseBudget{0, 1, nullptr, 0, 0}).memory().peak_bytes();
  Grammars g = all_grammars();
  g.parse_budget.memory_bytes = parse_peak;
  {
    const detail::SyntaxTree tree(g.typescript, ts, g.parse_budget);
    EXPECT_TRUE(tree.parsed());
  }
  const FileExtraction got = extract_file(g, ts, "f.ts", ".ts");
  EXPECT_EQ(got.given_up, GiveUp::memory);
  // The walk stopped where it passed the bound.
  EXPECT_LT(got.tree_peak_bytes, parse_peak + 4096);
  EXPECT_EQ(got.imports, parse_relations_regex("f.ts", ts));
  EXPECT_TRUE(extract_imports_ts_ast(g, ts, "f.ts", ".ts").empty());
}

// Clocks handed to the parser in place of its thread's CPU clock.
namespace budget_clocks {

// A thread that never gets a processor: its CPU clock stands still however
// many wall-clock slices run out.
std::uint64_t standing() { return 0; }

// A clock that moves a millisecond at every read.
thread_local std::uint64_t leaped = 0;
std::uint64_t leaping() { return leaped += 1000; }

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

TEST(Syntax, AParseThatWaitsStartsAfreshUntilItEndsInOneCall) {
  // A first slice of one microsecond halts the parse at once; the clock
  // says no CPU time went by, as for a thread that waits for a processor,
  // so the parse starts again in slices twice as long until one is long
  // enough. The tree is the one a single parse gives, syntax errors and
  // their recovery included, and so are its memory figures, which decide
  // whether a file is given up.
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
    EXPECT_GT(sliced.slices(), 3u);
    EXPECT_EQ(sliced.memory().allocated_bytes(), whole.memory().allocated_bytes());
    EXPECT_EQ(sliced.memory().peak_bytes(), whole.memory().peak_bytes());
    EXPECT_EQ(sliced.memory().live_bytes(), whole.memory().live_bytes());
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
    std::vector<std::uint64_t> clock;  // at the start and the halt of each attempt
    unsigned slices;
  };
  // A budget of 100 us: the first slice lasts 100 us, the next 200 us.
  // An attempt that spent just under the budget starts again; one that
  // spent exactly the budget is given up, and so is one whose clock cannot
  // be read. What earlier attempts spent does not count.
  for (const Case& c : {Case{{5, 104, 1000, 1099, 2000, 2100}, 3}, Case{{5, 105}, 1}, Case{{UINT64_MAX}, 1}}) {
    SCOPED_TRACE(c.clock.size());
    budget_clocks::script = c.clock;
    budget_clocks::reads = 0;
    const detail::SyntaxTree tree(all_grammars().typescript, quotes,
                                  ParseBudget{100, 1, budget_clocks::scripted});
    EXPECT_FALSE(tree.parsed());
    EXPECT_EQ(tree.slices(), c.slices);
  }
}

TEST(Syntax, NextSliceIsTwiceTheLastButNotLessThanTheShortestSlice) {
  const ParseBudget b{1000, 10, nullptr};
  struct Case {
    std::uint64_t slice, spent, next;
  };
  for (const Case& c : {Case{1000, 0, 2000}, Case{1000, 999, 2000}, Case{4000, 999, 8000}, Case{2, 0, 10},
                        Case{1000, 1000, 0}, Case{4000, 5000, 0}, Case{UINT64_MAX / 2 + 1, 0, UINT64_MAX}}) {
    EXPECT_EQ(detail::next_slice(b, c.slice, c.spent), c.next) << c.slice << " " << c.spent;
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

TEST(Syntax, WhichFilesAreGivenUpDependsOnTheTextAlone) {
  // The work bound counts the bytes the parse and walks are handed in all.
  // A run of quotes makes error recovery copy ever longer child lists: the
  // count grows with the time, and it is the same however the parse was
  // cut into slices and whatever the CPU clock said meanwhile (one that
  // stands still, as for a thread that waits; one that leaps a millisecond
  // per read), so a bound of exactly what the file takes keeps its tree,
  // and one byte less gives it up, under every clock.
  const std::string ts = "import a from 'a';\nexport function f() {}\n" + std::string(2000, '\'');
  Grammars g = all_grammars();
  g.parse_budget = ParseBudget{0, 1, nullptr, 0, 0};
  const FileExtraction whole = extract_file(g, ts, "f.ts", ".ts");
  ASSERT_EQ(whole.given_up, GiveUp::none);
  const std::uint64_t takes = whole.tree_allocated_bytes;
  const std::string tree_imports = show(whole.imports);
  const std::string regex_imports = show(parse_relations_regex("f.ts", ts));
  ASSERT_NE(tree_imports, regex_imports);

  struct Clock {
    const char* name;
    ParseBudget budget;  // bounds on memory and work set below
  };
  for (const Clock& clock : {Clock{"none", {0, 1, nullptr}}, Clock{"standing", {1, 1, budget_clocks::standing}},
                             Clock{"leaping", {10'000, 1, budget_clocks::leaping}}}) {
    for (const std::uint64_t bound : {takes, takes - 1}) {
      SCOPED_TRACE(std::string(clock.name) + " " + std::to_string(bound - takes));
      g.parse_budget = clock.budget;
      g.parse_budget.memory_bytes = 0;
      g.parse_budget.work_bytes = bound;
      const FileExtraction got = extract_file(g, ts, "f.ts", ".ts");
      EXPECT_EQ(got.given_up, bound == takes ? GiveUp::none : GiveUp::work);
      EXPECT_EQ(show(got.imports), bound == takes ? tree_imports : regex_imports);
      EXPECT_EQ(got.tree_allocated_bytes, bound == takes ? takes : bound + 1) << "no more than one block past it";
    }
  }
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
