#include <gtest/gtest.h>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::show;

TEST(RegexImports, RulesInOrderWithRawTargets) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      // Rule 1 takes only the first path of a Go block.
      {"import (\n\t\"a\"\n\t\"b\"\n)\n", "imports:a"},
      // Rule 2, then (after rules 2 and 3) rule 4 on the same line.
      {"import React from 'react';\n", "imports:react; imports:React"},
      // Braces across lines: neither rule 2 (the lazy dot stops at a line
      // feed) nor rule 4 (a brace follows the keyword).
      {"import {\n  a,\n} from 'm';\n", ""},
      {"const a = require('a');\nconst b = require ('b');\nconst c = require(`c`);\n", "requires:a"},
      {"import a, b\nfrom a.b import c\n", "imports:a; imports:a.b"},
      {"def f():\n    import os\n    from x.y import z\n", "imports:os; imports:x.y"},
      {"# Notes\nimport pathways into the plan\n", "imports:pathways"},
      // Python-style white space: U+001C counts as \s, "." stops only at "\n".
      {"import\x1c\"q\"", "imports:q"},
      {"import {x,\r z} from 'y'", "imports:y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(show(parse_relations_regex("f", c.text)), c.want);
  }
  const auto edges = parse_relations_regex("docs/a.md", "import x");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], (Edge{"docs/a.md", "x", "imports"}));
}

}  // namespace
}  // namespace quorvel::scanweave_ast
