// Tables of file texts and the keywords and summaries this builder gives
// them; each row shows one rule or threshold.
#include "quorvel/scanweave_ast/keywords.h"

#include <gtest/gtest.h>

#include "quorvel/common/regex.h"

namespace quorvel::scanweave_ast {
namespace {

using Words = std::vector<std::string>;

TEST(AstKeywords, RulesByExtension) {
  const struct {
    const char* content;
    const char* ext;
    Words expected;
  } cases[] = {
      {"", ".ts", {}},
      // Routes in every file; parameters lose their punctuation, no camel split.
      {"app.get('/users/:userId', h)", ".md", {"get", "users", "userid"}},
      {"router.post('/api/ok/items')", ".json", {"post", "api", "items"}},
      {"app.get('/')", ".py", {"get"}},
      {"app.get('/a/<int:id>') app.get('/search?q=x')", ".yaml", {"get", "intid", "search?q=x"}},
      {"user.get('/profile')", ".swift", {"get", "profile"}},  // no word boundary before the prefix
      {"mux.HandleFunc(\"/Über/x\", h)", ".go", {"handlefunc", "\xC3\xBC" "ber"}},  // Unicode lower
      {"mux.HandleFunc(`/health`, h)", ".go", {}},
      // TypeScript family exports.
      {"export { a as b, default as Widget }", ".ts", {"default", "widget"}},
      {"export const $store = 1; export let x = 2;", ".tsx", {}},
      {"export default async function loadData() {}", ".js", {"loaddata", "load", "data"}},
      {"export class Foo {}", ".TS", {}},  // the extension is compared exactly
      // Python: first-column names, "_" names skipped, "_" pieces added.
      {"async def fetch_user_data():\n  def inner(): pass\nclass XMLParser: pass\ndef _internal(): pass\n",
       ".py",
       {"fetch_user_data", "fetch", "user", "data", "xmlparser", "xml", "parser"}},
      // Go: functions and methods of any case, then struct/interface types;
      // generics in brackets and grouped types give nothing.
      {"func (s *Srv) handleLogin(w int) {}\nfunc Map[T any](x T) {}\ntype UserStore struct{}\n"
       "type Reader interface{}\ntype Box[T any] struct{}\ntype (\n  Inner struct{}\n)\n",
       ".go",
       {"handlelogin", "handle", "login", "userstore", "user", "store", "reader"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_keywords(c.content, c.ext), c.expected) << c.content;
}

TEST(AstKeywords, GoFunctionsAsTheOnePatternFindsThem) {
  // The reference: the rule's own pattern, run as one regex.
  const regex::Regex reference(R"re(^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\()re", regex::MULTILINE);
  const char* texts[] = {
      "func (\nfunc (\nfunc (a\nb) Multi(x)\nfunc After() {}\n",  // receivers share one ")"
      "func (\nfunc (\nfunc Plain() {}\n",                          // no ")" at all after them
      "func () Empty() {}\nfunc (r R)Tight() {}\nfunc (r R) \u00e9t\u00e9() {}\n",
      "func (r R)\n\n  Spaced  (x int) {}\nfunc  \n Late(",
      "func (a) b c(\nfunc (x) Y(\nnofunc X(\n func Indented(\n",
  };
  for (const char* text : texts) {
    std::vector<std::string> expected, got;
    for (const regex::Match& m : reference.finditer(text)) expected.emplace_back(m.group(1));
    for (std::string_view name : go_func_names(text)) got.emplace_back(name);
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(AstKeywords, KeepsTheFirstEightyTokens) {
  std::string src;
  for (int i = 0; i < 100; ++i) src += "export const name" + std::to_string(1000 + i) + " = 1;\n";
  Words words = extract_keywords(src, ".ts");
  ASSERT_EQ(words.size(), 80u);
  EXPECT_EQ(words.front(), "name1000");
  EXPECT_EQ(words.back(), "name1079");
}

TEST(AstSummary, LeadNamesAndDomain) {
  const struct {
    const char* content;
    const char* path;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"", "", ".py", ""},
      {"\"\"\"Order storage routines.\"\"\"\ndef load(): pass\ndef _cache(): pass\nclass Store: pass\n",
       "src/store.py", ".py", "Order storage routines. Contains 2 functions/classes: load, Store."},
      {"", "src/auth/login_handler.py", ".py", "Handles auth login handler."},
      {"package main\n", "cmd/main.go", ".go", "package main."},
      {"/** Formats dates for display. */\nexport function formatDate() {}\n", "src/date.ts", ".ts",
       "Formats dates for display. Contains 1 function: formatDate."},
      {"/**\n * Formats dates.\n * Used by reports.\n */\n", "a.ts", ".ts", "Formats dates. Used by reports."},
      {"#!/usr/bin/env python3\n\"\"\"A docstring here.\"\"\"\n", "a.py", ".py", "!/usr/bin/env python3."},
      {"// Utility functions for dates\n", "a.js", ".js", "Utility functions for dates."},
      {"# Project notes\n", "README.md", ".md", "Project notes."},
      {"import os\n", "src/index.ts", ".ts", "Handles index."},  // 9 characters: no lead
      {"import sys\n", "x.py", ".py", "import sys."},           // 10 characters
      {"Wait for it...\n", "x.md", ".md", "Wait for it."},
      {"", "src/main", ".md", "Handles main."},
      // Go and other suffixes list no names; indented Python defs never count.
      {"func f()\n", "run.go", ".go", "Handles run."},
      {"class A:\n  def m():\n    pass\n", "a.py", ".py", "Handles a. Contains 1 function: A."},
      {"\n\n\n\n\nfunction a(){} function b(){} function c(){} function d(){}", "x.js", ".js",
       "Handles x. Contains 4 functions/classes: a, b, c, d."},
      {"\n\n\n\n\nfunction a(){} function b(){} function c(){} function d(){} class E {} class F {}", "x.js", ".js",
       "Handles x. Contains 5 functions/classes: a, b, c, d, ...."},
  };
  for (const auto& c : cases) EXPECT_EQ(make_summary(c.content, c.path, c.ext), c.expected) << c.content;
}

TEST(AstSummary, CutsAtTwoHundredFiftyCodePoints) {
  std::string src = "\xC3\xA9" "\xC3\xA9" "\xC3\xA9" "\xC3\xA9" "\xC3\xA9" "\xC3\xA9" "\xC3\xA9" "\xC3\xA9"
                    "\xC3\xA9" "\xC3\xA9" " lead line\n";
  for (char c = 'a'; c <= 'd'; ++c) src += "function " + std::string(80, c) + "() {}\n";
  const std::string s = make_summary(src, "x.ts", ".ts");
  std::size_t cps = 0;
  for (unsigned char b : s) cps += (b & 0xC0) != 0x80;
  EXPECT_EQ(cps, 250u);
  EXPECT_EQ(s.back(), 'c');  // cut inside a name
}

}  // namespace
}  // namespace quorvel::scanweave_ast
