#include <gtest/gtest.h>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::all_grammars;
using testing::show;

std::string go(std::string_view src) {
  return show(extract_symbols_go_ast(all_grammars(), src, "main.go"));
}

TEST(GoSymbols, Cases) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"package main\n\nimport \"fmt\"\n", ""},
      {"package main\nfunc main() {}\nfunc init() {}\nfunc init() {}\nfunc Handle() {\n}\n",
       "main use_case high - 1-1; init use_case high - 2-2; Handle use_case high exported 4-5"},
      // Methods by bare name; first wins whatever the kind.
      {"package p\nfunc (s *Server) Start() {}\nfunc (c Client) Start() {}\nfunc Start() {}\n",
       "Start use_case high exported 1-1"},
      // A grouped declaration: both records carry the whole declaration's rows.
      {"package p\ntype (\n\tConfig struct{ A int }\n\tStore interface{ Get() }\n\tcache map[string]int\n)\n",
       "Config model high exported 1-5; Store use_case high exported 1-5"},
      {"package p\ntype Fn func()\ntype M map[string]int\ntype ID int\ntype Box[T any] struct{ v T }\n",
       "Fn model high exported 1-1; M model high exported 2-2; ID model high exported 3-3; Box model high exported 4-4"},
      // Aliases, lower-case types, struct fields and interface methods give nothing.
      {"package p\ntype A = B\ntype small struct{ Field int }\ntype I interface{ Method() }\n",
       "I use_case high exported 3-3"},
      // Types inside a function body.
      {"package p\nfunc f() {\n\ttype Local struct{}\n\ttype local struct{}\n}\n",
       "f use_case high - 1-4; Local model high exported 2-2"},
      // Upper case in any script; "_" and CJK are not upper case but still recorded.
      {"package p\nfunc Ωmega() {}\nfunc _x() {}\nfunc 世界() {}\nfunc Éclair() {}\n",
       "Ωmega use_case high exported 1-1; _x use_case high - 2-2; 世界 use_case high - 3-3; "
       "Éclair use_case high exported 4-4"},
      // Function literals are not declarations.
      {"package p\nvar Handler = func() {}\n", ""},
      // Syntax errors do not hide later declarations (the broken one is recovered).
      {"package p\nfunc broken( {\n}\ntype Ok struct{}\n",
       "broken use_case high - 1-2; Ok model high exported 3-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(go(c.src), c.want);
  }
}

TEST(GoSymbols, DependOnlyOnTheGoGrammar) {
  const std::string src = "package p\nfunc Run() {}\n";
  EXPECT_EQ(show(extract_symbols_go_ast(load_grammars("typescript,python"), src, "a.go")),
            "Run use_case high exported 1-1");
  EXPECT_TRUE(extract_symbols_go_ast(load_grammars("go"), src, "a.go").empty());
}

}  // namespace
}  // namespace quorvel::scanweave_ast
