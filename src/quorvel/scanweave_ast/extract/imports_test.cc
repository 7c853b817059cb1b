/*
 * Table tests for the TypeScript/JavaScript, Python and Go import extractors. Each expected string
 * lists the edges' relations and targets in the order of their nodes, with repeats kept. The final
 * test shows that each extractor depends only on its own grammar: with the group switched off,
 * only Go still yields edges, and switching Go off empties only Go.
 */
#include <gtest/gtest.h>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::all_grammars;
using testing::show;

TEST(TsImports, Cases) {
  struct Case {
    const char* src;
    const char* ext;
    const char* want;
  };
  // "import x from ''" keeps an edge with an empty target, while the Go extractor drops empty
  // paths. Every string-typed argument of require counts, but template literals, identifiers and
  // concatenations do not.
  const Case cases[] = {
      {"import foo from './foo';\nconst bar = require('./bar');\n", ".ts", "imports:./foo; requires:./bar"},
      // Position order, not grouped by kind.
      {"const a = require(\"a\");\nimport b from 'b';\n", ".js", "requires:a; imports:b"},
      {"import './side.css';", ".ts", "imports:./side.css"},
      {"import x from '';", ".ts", "imports:"},
      {"require('a', \"b\", `c`, name, 'd' + 'e');", ".js", "requires:a; requires:b"},
      {"require(`t`); require(v);", ".js", ""},
      // Only the bare function text "require" counts.
      {"module.require('m'); import('dyn'); await import('dyn2');", ".js", ""},
      // Re-exports are not imports; repeats are kept; nested calls are found.
      {"export { x } from './x';\nimport a from 'a';\nimport a2 from 'a';\n"
       "function f() { if (y) { require('deep'); } }",
       ".ts", "imports:a; imports:a; requires:deep"},
      {"import A from './A';\nexport const C = () => <A/>;\n", ".tsx", "imports:./A"},
      {"import A from './A';\nconst C = () => <A/>;\n", ".jsx", "imports:./A"},
      // Quote runs are stripped at both ends, inner quotes stay.
      {"import x from \"it's\";", ".ts", "imports:it's"},
      // Error nodes are walked.
      {"import a from 'a';\n))) require('b') (((\n", ".js", "imports:a; requires:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(show(extract_imports_ts_ast(all_grammars(), c.src, "f", c.ext)), c.want);
  }
  // The edge's from field is the file path passed in, unchanged.
  const auto edges = extract_imports_ts_ast(all_grammars(), "import a from 'a';", "src/x.ts", ".ts");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].from, "src/x.ts");
}

TEST(PyImports, Cases) {
  struct Case {
    const char* src;
    const char* want;
  };
  // Aliases reduce to the module path, and a from-import records only its module. The imports
  // inside def f are found before the later top-level one, following their position in the file.
  const Case cases[] = {
      {"import os, sys as system\n", "imports:os; imports:sys"},
      {"import a.b.c as d\n", "imports:a.b.c"},
      {"from . import views\n", "imports:."},
      {"from ..models import User, Group\n", "imports:..models"},
      {"from pkg.mod import a, b\n", "imports:pkg.mod"},
      {"def f():\n    import json\n    from x import y\nimport json\n", "imports:json; imports:x; imports:json"},
      {"x = 1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(show(extract_imports_py_ast(all_grammars(), c.src, "a.py")), c.want);
  }
}

TEST(GoImports, Cases) {
  struct Case {
    const char* src;
    const char* want;
  };
  // In the grouped import, the alias, blank and dot forms keep only their quoted path.
  const Case cases[] = {
      {"package p\nimport \"fmt\"\n", "imports:fmt"},
      {"package p\nimport (\n\tf \"fmt\"\n\t_ \"net/http/pprof\"\n\t. \"strings\"\n\t\"os\"\n)\n",
       "imports:fmt; imports:net/http/pprof; imports:strings; imports:os"},
      // Raw strings give nothing; an empty path is dropped.
      {"package p\nimport `raw`\nimport \"\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(show(extract_imports_go_ast(all_grammars(), c.src, "a.go")), c.want);
  }
}

TEST(Imports, EachExtractorFollowsItsOwnGrammar) {
  // The "javascript" switch fails the whole group, so the TS and Python extractors return nothing
  // while Go, loaded separately, still works. The "go" switch empties only the Go extractor.
  const Grammars no_group = load_grammars("javascript");
  EXPECT_TRUE(extract_imports_ts_ast(no_group, "import a from 'a';", "f", ".ts").empty());
  EXPECT_TRUE(extract_imports_py_ast(no_group, "import os\n", "f").empty());
  EXPECT_EQ(show(extract_imports_go_ast(no_group, "package p\nimport \"fmt\"\n", "f")), "imports:fmt");
  EXPECT_TRUE(extract_imports_go_ast(load_grammars("go"), "package p\nimport \"fmt\"\n", "f").empty());
}

}  // namespace
}  // namespace quorvel::scanweave_ast
