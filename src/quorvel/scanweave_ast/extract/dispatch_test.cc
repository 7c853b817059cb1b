/*
 * Checks which extractor serves each extension under each set of switched-off grammars. Fixtures
 * are written so the syntax-tree and regex results differ for the same text. Each table row names
 * its expected output by the side that should produce it, so a wrong road shows up as a mismatched
 * string. The last test checks that extract_file, which parses once for both walks, gives the same
 * symbols and imports as extract_symbols and extract_imports called separately.
 */
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::show;

// One small file per extension, each telling the syntax-tree result apart
// from the regex one.
struct Fixture {
  const char* ext;
  const char* src;
};
// A nested function and a class method sit in one file; the ASSERT_NEs in SymbolsByGrammarFlags
// check that this makes tree and regex output differ.
const Fixture kTs{".ts",
                  "export function handler() {\n  function inner() {}\n  return 1;\n}\n"
                  "class Store { load() {} }\nimport a from 'a';\n"};
const Fixture kPy{".py", "class A:\n    def m(self):\n        def inner(): pass\nimport os, sys\n"};
// The import block holds two paths; the regex pass keeps only the first, as the "go" row of
// ImportsByGrammarFlags expects.
const Fixture kGo{".go", "package p\nimport (\n\t\"a\"\n\t\"b\"\n)\nfunc Run() {}\n"};
const Fixture kPhp{".php", "<?php\nfunction render() {}\nrequire('x.php');\n"};

// The file id is "f" plus the extension, e.g. "f.ts", so ids match those used for the reference
// results above.
std::string syms(const Grammars& g, const Fixture& f) {
  return show(extract_symbols(g, f.src, "f" + std::string(f.ext), f.ext));
}
std::string imps(const Grammars& g, const Fixture& f) {
  return show(extract_imports(g, f.src, "f" + std::string(f.ext), f.ext));
}

TEST(Dispatch, SymbolsByGrammarFlags) {
  const std::string ts_ast = show(extract_symbols_ts_ast(load_grammars(""), kTs.src, "f.ts", ".ts"));
  const std::string ts_regex = show(scanweave::extract_symbols_ts(kTs.src, "f.ts"));
  const std::string py_ast = show(extract_symbols_py_ast(load_grammars(""), kPy.src, "f.py"));
  const std::string py_regex = show(scanweave::extract_symbols_py(kPy.src, "f.py"));
  const std::string go_ast = show(extract_symbols_go_ast(load_grammars(""), kGo.src, "f.go"));
  const std::string php_regex = show(scanweave::extract_symbols_php(kPhp.src, "f.php"));
  // The fixtures must tell the two sides apart for the table to mean anything.
  ASSERT_NE(ts_ast, ts_regex);
  ASSERT_NE(py_ast, py_regex);
  ASSERT_FALSE(go_ast.empty());
  ASSERT_FALSE(php_regex.empty());

  struct Case {
    const char* without;
    std::string ts, py, go, php;
  };
  // Each row lists what load_grammars switches off and the expected output per language. Switching
  // off "python" sends the TypeScript family to regex as well, since one flag gates both tree
  // paths. "regex" empties PHP, which has no tree path. "typescript,regex" leaves TS and Python
  // with nothing at all.
  const Case cases[] = {
      {"", ts_ast, py_ast, go_ast, php_regex},
      {"go", ts_ast, py_ast, "", php_regex},
      {"python", ts_regex, py_regex, go_ast, php_regex},
      {"tsx,go", ts_regex, py_regex, "", php_regex},
      {"regex", ts_ast, py_ast, go_ast, ""},
      {"typescript,regex", "", "", go_ast, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without);
    const Grammars g = load_grammars(c.without);
    EXPECT_EQ(syms(g, kTs), c.ts);
    // The other members of the TypeScript family take the same road.
    for (const char* ext : {".tsx", ".js", ".jsx"}) {
      // The same source and file id "f.ts" under the other extensions, so the result can be
      // compared string for string with the .ts one.
      const std::string got = show(extract_symbols(g, kTs.src, "f.ts", ext));
      EXPECT_EQ(got, c.ts) << ext;
    }
    EXPECT_EQ(syms(g, kPy), c.py);
    EXPECT_EQ(syms(g, kGo), c.go);
    EXPECT_EQ(syms(g, kPhp), c.php);
  }
  // Other extensions get nothing, whatever loaded.
  EXPECT_EQ(show(extract_symbols(load_grammars(""), "fn main() {}", "a.rs", ".rs")), "");
  // Extension matching is exact and case-sensitive: ".PY" gets neither a tree nor a regex
  // extractor.
  EXPECT_EQ(show(extract_symbols(load_grammars(""), "def f(): pass", "a.PY", ".PY")), "");
}

// A tree result stands even when it is empty; only a parse that is given up falls back to regex.
TEST(Dispatch, SyntaxTreeResultIsFinalEvenWhenEmpty) {
  // The regex extractor would find a symbol in this text; the tree does not.
  const char* src = "/*\nexport function hidden() {}\n*/\n";
  ASSERT_FALSE(scanweave::extract_symbols_ts(src, "f.ts").empty());
  EXPECT_TRUE(extract_symbols(load_grammars(""), src, "f.ts", ".ts").empty());
}

TEST(Dispatch, ImportsByGrammarFlags) {
  struct Case {
    const char* without;
    const char* ts;
    const char* py;
    const char* go;
  };
  const Case cases[] = {
      {"", "imports:a", "imports:os; imports:sys", "imports:a; imports:b"},
      // Without a grammar: the regex pass (rule 1 takes only the block's
      // first path; rule 4 only the first name after "import").
      {"go", "imports:a", "imports:os; imports:sys", "imports:a"},
      {"javascript", "imports:a; imports:a", "imports:os", "imports:a; imports:b"},
      {"regex", "imports:a", "imports:os; imports:sys", "imports:a; imports:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without);
    const Grammars g = load_grammars(c.without);
    EXPECT_EQ(imps(g, kTs), c.ts);
    EXPECT_EQ(imps(g, kPy), c.py);
    EXPECT_EQ(imps(g, kGo), c.go);
    // PHP imports come from the regex pass in every row, whatever is switched off.
    EXPECT_EQ(imps(g, kPhp), "requires:x.php");
  }
}

// Equality over the listed fields only; a field not named here is not checked.
bool same(const SymbolRecord& a, const SymbolRecord& b) {
  return a.id == b.id && a.name == b.name && a.symbol_type == b.symbol_type &&
         a.line_start == b.line_start && a.line_end == b.line_end && a.body_hash == b.body_hash &&
         a.confidence == b.confidence && a.exported == b.exported && a.keywords == b.keywords;
}

// The .md fixture has no extractor of either kind, so it exercises extract_file's no-grammar path.
// The file id "x" carries no extension, so the result is decided by the ext argument alone.
TEST(Dispatch, OneParseForBothGivesWhatTheTwoDispatchersGive) {
  const Fixture md{".md", "# Notes\nimport thing\n"};
  for (const char* without : {"", "go", "python", "regex,tsx"}) {
    const Grammars g = load_grammars(without);
    for (const Fixture* f : {&kTs, &kPy, &kGo, &kPhp, &md}) {
      SCOPED_TRACE(std::string(without) + " " + f->ext);
      const FileExtraction both = extract_file(g, f->src, "x", f->ext);
      const auto syms = extract_symbols(g, f->src, "x", f->ext);
      ASSERT_EQ(both.symbols.size(), syms.size());
      for (std::size_t i = 0; i < syms.size(); ++i) EXPECT_TRUE(same(both.symbols[i], syms[i]));
      EXPECT_EQ(both.imports, extract_imports(g, f->src, "x", f->ext));
    }
  }
}

}  // namespace
}  // namespace quorvel::scanweave_ast
