#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"
#include "quorvel/scanweave_ast/extract/regex_imports_internal.h"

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

// The patterns the scanners stand for, run by the regular-expression engine:
// the reference for what each rule must find (on small texts, where the
// engine's retries cost nothing).
std::string by_pattern(std::size_t rule, const std::string& text) {
  static const regex::Regex patterns[kImportRuleCount] = {
      regex::Regex(R"re(import\s+\(?\s*"([^"]+)")re"),
      regex::Regex(R"re(import\s+.*?\s+from\s+['"]([^'"]+)['"])re"),
      regex::Regex(R"re(require\(['"]([^'"]+)['"]\))re"),
      regex::Regex(R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", regex::MULTILINE),
      regex::Regex(R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", regex::MULTILINE),
  };
  std::string out;
  for (const regex::Match& m : patterns[rule].finditer(text)) out += "[" + std::string(m.group(1)) + "]";
  return out;
}

std::string by_scanner(std::size_t rule, const std::string& text) {
  std::vector<Edge> edges;
  append_import_rule(rule, "f", text, edges);
  std::string out;
  for (const Edge& e : edges) out += "[" + e.to + "]";
  return out;
}

TEST(RegexImports, EachRuleFindsWhatItsPatternFinds) {
  // Shapes where a rule could be read two ways: blanks given back, a from
  // clause right after the blanks, gaps that stop at a line feed while the
  // blanks around them cross it, empty and unclosed quotes, several starts
  // on one line or in one blank run, white space beyond ASCII.
  const char* cases[] = {
      "import  from 'x'",
      "import from 'x'",
      "import \n from 'x'",
      "import\n\nfrom 'x'",
      "import a from '' from 'b'",
      "import a\nfrom 'b'",
      "import a \n  from 'b'",
      "import a b from \"c' d",
      "import a from 'b' import c from \"d\"",
      "import import from 'x' from 'y'",
      "import x import y from 'z'",
      "import 'a' from 'b'",
      "import ( \"a\" \"b\")",
      "import (\"\" \"b\")",
      "import \"a\nb\"",
      "import \"unclosed",
      "importx \"a\"",
      "require('a')require(\"b\") require('c'",
      "require('a\")",
      "require('')')",
      "require(require('a'))",
      "\n\n  import a.b.c, d\n",
      "\timport\n\n\nx.y",
      "import\nimport\nimport x",
      "  \n  from a.b import c\nfrom . import d\nfrom x  import\n\nfrom y import z",
      "from a import\nfrom b import ",
      "from a importx",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end a hex escape
      "from a.b import\xe2\x80\xa8" "c",
      "import\xc2\xa0\"q\"",
      "import\xc2\x85" "from 'q'",
      "\xe2\x80\xa8import x",
      "\xc3\xa9import x\nimport \xc3\xa9",
      "import\x1c\x1d" "from 'w'",
      "import\r\nfrom 'w'",
  };
  for (const char* c : cases)
    for (std::size_t rule = 0; rule < kImportRuleCount; ++rule) {
      SCOPED_TRACE(::testing::PrintToString(c) + " rule " + std::to_string(rule + 1));
      EXPECT_EQ(by_scanner(rule, c), by_pattern(rule, c));
    }
}

TEST(RegexImports, EachRuleFindsWhatItsPatternFindsOnRandomText) {
  const char* alphabet[] = {"import", "from", "require(", "require", " ", "  ", "\n", "\t", "\r", "'", "\"",
                            "(", ")", "x", "a.b", "_", "\xc3\xa9", "\xe2\x80\xa8", "\xc2\xa0", "\xc2\x85",
                            "\x1c", "im", "port", "fr", "om"};
  std::mt19937 rng(5);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int len = static_cast<int>(rng() % 18);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    for (std::size_t rule = 0; rule < kImportRuleCount; ++rule)
      ASSERT_EQ(by_scanner(rule, text), by_pattern(rule, text)) << ::testing::PrintToString(text) << " rule " << rule + 1;
  }
}

TEST(RegexImports, LongBlankRunsAfterImportCostOnePass) {
  // Each of these made the patterns retry every split of the run: seconds
  // per file, then the match limit, which ended the whole scan.
  for (const char* blank : {" ", "\n", " \n", "\t\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(blank));
    std::string run;
    while (run.size() < 100000) run += blank;
    EXPECT_EQ(show(parse_relations_regex("README.md", "import" + run + "x")), "imports:x");
    EXPECT_EQ(show(parse_relations_regex("README.md", "import" + run + "( x \"q\"")), "");
    EXPECT_EQ(show(parse_relations_regex("README.md", "import" + run + "from 'y'")), "imports:y; imports:from");
  }
}

TEST(RegexImports, TextThatIsNotUtf8IsRefusedAsBefore) {
  EXPECT_THROW(parse_relations_regex("f", "import \"\xff\""), regex::RegexError);
}

}  // namespace
}  // namespace quorvel::scanweave_ast
