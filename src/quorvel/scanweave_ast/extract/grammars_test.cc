/*
 * Checks how load_grammars turns the comma-separated switch list into a grammar set. With no
 * switches, every grammar loads at language version 14 and no warning is produced. Each switch
 * either breaks the four-grammar group, drops Go alone, or turns regex off, and the table pairs
 * each switch string with the flags and failure text expected. When the group fails, the tests
 * also check that no handle was published. A death test in a fresh process checks that grammars()
 * reads the environment once and keeps one object.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tree_sitter/api.h>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {
namespace {

TEST(Grammars, AllLoadWithoutSwitchesAndNothingIsWarned) {
  const Grammars g = load_grammars("");
  EXPECT_TRUE(g.ast_available);
  EXPECT_TRUE(g.go_available());
  EXPECT_TRUE(g.regex_available);
  EXPECT_EQ(startup_warning(g), "");
  for (const TSLanguage* l : {g.typescript, g.tsx, g.javascript, g.python, g.go}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ts_language_version(l), 14u);
  }
}

TEST(Grammars, SwitchesDecideTheGroupAndGoSeparately) {
  struct Case {
    const char* without;
    bool ast, go, regex;
    const char* message;  // the failure that follows the warning text
  };
  // " go , regex ,cobol," shows that each piece is stripped before it is compared, and that the
  // unknown name and the empty trailing piece change nothing. "go" alone leaves the group loaded,
  // because Go is loaded after load_group and apart from it.
  const Case cases[] = {
      {"go", true, false, true, ""},
      {"typescript", false, true, true, "the TypeScript grammar is switched off by SCANWEAVE_AST_WITHOUT"},
      {"tsx", false, true, true, "the TSX grammar is switched off by SCANWEAVE_AST_WITHOUT"},
      {"javascript", false, true, true, "the JavaScript grammar is switched off by SCANWEAVE_AST_WITHOUT"},
      {"python,go", false, false, true, "the Python grammar is switched off by SCANWEAVE_AST_WITHOUT"},
      // The packages are obtained before any handle is built: the missing
      // Python package is reported before the switched-off TSX handle.
      {"tsx,python", false, true, true, "the Python grammar is switched off by SCANWEAVE_AST_WITHOUT"},
      {"regex", true, true, false, ""},
      {" go , regex ,cobol,", true, false, false, ""},
      {"TypeScript", true, true, true, ""},  // names are exact; unknown ones are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without);
    const Grammars g = load_grammars(c.without);
    EXPECT_EQ(g.ast_available, c.ast);
    EXPECT_EQ(g.go_available(), c.go);
    EXPECT_EQ(g.regex_available, c.regex);
    // failure stays empty when the group loads, because load_group writes it only on a path that
    // returns early.
    EXPECT_EQ(g.failure, c.message);
    if (c.ast) {
      EXPECT_EQ(startup_warning(g), "");
    } else {
      EXPECT_EQ(startup_warning(g),
                std::string("[warn] tree-sitter not available, falling back to regex: ") + c.message);
      // Handles built before the failure are never published.
      EXPECT_EQ(g.typescript, nullptr);
      EXPECT_EQ(g.tsx, nullptr);
      // ts_family_language checks ast_available first, so it gives null for any extension once the
      // group has failed.
      EXPECT_EQ(ts_family_language(g, ".ts"), nullptr);
    }
  }
}

// Extensions are compared byte for byte. ".TSX" and ".mjs" match none of ".tsx", ".js" or ".jsx",
// so they fall through to the TypeScript grammar.
TEST(Grammars, TypeScriptFamilyChoiceIsAnExactExtensionMatch) {
  const Grammars g = load_grammars("");
  EXPECT_EQ(ts_family_language(g, ".tsx"), g.tsx);
  EXPECT_EQ(ts_family_language(g, ".js"), g.javascript);
  EXPECT_EQ(ts_family_language(g, ".jsx"), g.javascript);
  EXPECT_EQ(ts_family_language(g, ".ts"), g.typescript);
  EXPECT_EQ(ts_family_language(g, ".TSX"), g.typescript);
  EXPECT_EQ(ts_family_language(g, ".mjs"), g.typescript);
}

TEST(GrammarsDeathTest, TheProcessSetIsReadFromTheEnvironmentOnce) {
  // A fresh process, so that no earlier test has fixed the set already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sets the variable, takes the set, then clears the variable. A second grammars() call
  // that gives the same address with the group still unavailable shows the value was read only
  // once. Every check is folded into the exit code.
  EXPECT_EXIT(
      {
        setenv(kWithoutEnv, "python,go", 1);
        const Grammars& g = grammars();
        setenv(kWithoutEnv, "", 1);
        const bool ok = !g.ast_available && !g.go_available() && &grammars() == &g &&
                        !grammars().ast_available &&
                        startup_warning(g) ==
                            "[warn] tree-sitter not available, falling back to regex: "
                            "the Python grammar is switched off by SCANWEAVE_AST_WITHOUT";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::scanweave_ast
