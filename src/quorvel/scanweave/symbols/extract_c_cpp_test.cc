// C/C++ extractor: the five passes in order, the statement-keyword skip of
// the function passes, matches that begin above the declaration, and the
// 50-line window.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::Row;
using testing::show;

// Each case lists its expected rows in the order the passes record them, not in line order, so the
// table checks pass order as well as matches; in each row the two numbers are the start line and
// the end line, and for texts this short the end is the last line index because the 50-line window
// reaches past it.
TEST(ExtractSymbolsCCpp, CasesTable) {
  const std::vector<Case> cases = {
      {"UCLASS type at the macro's line; pass 4 adds nothing",
       "UCLASS(Blueprintable)\nclass MYGAME_API AMyActor : public AActor\n{\n};\n",
       {{"AMyActor", "model", 0, 3, true, "high"}}},
      {"nested parentheses or an indented macro fall through to pass 4; the indented "
       "macro call then reads as a definition to pass 5",
       "UCLASS(meta=(Spawnable))\nclass AThing {\n};\n  UCLASS()\nclass AOther {\n};\n",
       {{"AThing", "model", 1, 5, true, "high"},
        {"AOther", "model", 4, 5, true, "high"},
        {"UCLASS", "use_case", 3, 5, true, "high"}}},
      {"UENUM enum",
       "UENUM(BlueprintType)\nenum class EMode : uint8\n{\n  Idle,\n};\n",
       {{"EMode", "model", 0, 4, true, "high"}}},
      {"UFUNCTION declarations need no body; plain prototypes give nothing",
       "UFUNCTION(BlueprintCallable)\nint f(int);\nint g(int);\n",
       {{"f", "use_case", 0, 2, true, "high"}}},
      {"an indented UFUNCTION after a blank line; pass 3 runs before pass 4",
       "class A {\n\n  UFUNCTION()\n  void Tick();\n};\n",
       {{"Tick", "use_case", 1, 4, true, "high"}, {"A", "model", 0, 4, true, "high"}}},
      {"namespaces: first component, anonymous and using give nothing",
       "namespace ns {\n}\nnamespace a::b {\n}\nnamespace {\n}\nusing namespace std;\n",
       {{"ns", "utility", 0, 6, true, "high"}, {"a", "utility", 2, 6, true, "high"}}},
      {"enums come from the second alternative",
       "enum class Color : int {\n  R,\n};\nenum Shade { Light };\n",
       {{"Color", "model", 0, 3, true, "high"}, {"Shade", "model", 3, 3, true, "high"}}},
      {"variable and forward declarations count; the first finding wins",
       "struct stat st;\nclass Fwd;\nclass Fwd {\n};\nvoid Fwd(int) {\n}\n",
       {{"stat", "model", 0, 5, true, "high"}, {"Fwd", "model", 1, 5, true, "high"}}},
      {"a definition's match begins on the blank line above it", "}\n\nvoid foo() {\n}\n",
       {{"foo", "use_case", 1, 3, true, "high"}}},
      {"a template line above a definition starts its match",
       "template <typename T>\nT max_of(T a, T b) {\n  return a;\n}\n",
       {{"max_of", "use_case", 0, 3, true, "high"}}},
      {"a return type alone on the line above", "int\nmain(void) {\n}\n",
       {{"main", "use_case", 0, 2, true, "high"}}},
      {"a namespace line directly above a definition", "namespace foo\nvoid bar() {\n}\n",
       {{"foo", "utility", 0, 2, true, "high"}, {"bar", "use_case", 0, 2, true, "high"}}},
      {"statement keywords are skipped; a call ending in a brace is a function",
       "void f() {\n  if (x) {\n  } else if (y) {\n  }\n  while (z) {\n  }\n"
       "  switch (v) {\n  }\n  run(cb, [&]() {\n  });\n}\n",
       {{"f", "use_case", 0, 10, true, "high"}, {"run", "use_case", 8, 10, true, "high"}}},
      {"catch and range-for lines are skipped",
       "  try {\n  }\n  catch (const std::exception& e) {\n  }\n  for (auto& x : xs) {\n  }\n", {}},
      {"qualified names and pointer-prefixed names give nothing",
       "void Foo::bar() {\n}\nFoo::Foo() : x(0) {\n}\nconst char *name(void) {\n}\n"
       "int* get_ptr (int x) {\n}\n",
       {{"get_ptr", "use_case", 6, 7, true, "high"}}},
      {"lone CR: only the match at the start of the text",
       "class A {};\rclass B {};\rint f() {\r}\r", {{"A", "model", 0, 3, true, "high"}}},
      {"a 50-line window from the declaration", testing::numbered_lines(100, 3, "struct W {"),
       {{"W", "model", 3, 53, true, "high"}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the case label to every failure inside this iteration, so a
    // mismatching row list names the case it came from.
    SCOPED_TRACE(c.label);
    // Every case runs under the same path, "src/a.cpp"; both sides go through show before the
    // comparison.
    EXPECT_EQ(show(extract_symbols_c_cpp(c.source, "src/a.cpp")), show(c.rows));
  }
}

TEST(ExtractSymbolsCCpp, FixtureFile) {
  // Each match here begins on the blank line above its declaration; the
  // file has 49 lines, so every window stops at index 48. Store's forward
  // declaration wins over its definition, and Store::add gives nothing.
  const std::vector<Row> want = {
      {"inventory", "utility", 2, 48, true, "high"},  // pass 4
      {"Unit", "model", 4, 48, true, "high"},
      {"Item", "model", 6, 48, true, "high"},
      {"Store", "model", 11, 48, true, "high"},
      {"total_count", "use_case", 26, 48, true, "high"},  // pass 5
      {"clamp_to", "use_case", 34, 48, true, "high"},
      {"main", "use_case", 44, 48, true, "high"},
  };
  // The expected list groups pass-4 findings (inventory to Store) ahead of pass-5 findings
  // (total_count to main); the fixture is read at run time and passed under the bare name
  // "sample.cpp".
  EXPECT_EQ(show(extract_symbols_c_cpp(testing::read_fixture("c_cpp/sample.cpp"), "sample.cpp")),
            show(want));
}

}  // namespace
}  // namespace quorvel::scanweave
