// Dart extractor: column-0 types, functions and getters found in the text
// without block comments, lines carried back to the file, "_" as private.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

// Rows follow pass order: types first, then functions, then getters, each group in line order.
// Every row ends at 26, the fixture's last line index, because the 60-line window runs past the
// end.
TEST(ExtractSymbolsDart, Fixture) {
  // _secret is the only row with a false flag, since dart_exported rejects only a leading
  // underscore.
  EXPECT_EQ(show(extract_symbols_dart(testing::read_fixture("dart/shapes.dart"), "shapes.dart")),
            show(Rows{
                {"Foo", "model", 6, 26, true, "high"},
                {"Shape", "model", 12, 26, true, "high"},
                {"class", "model", 19, 26, true, "high"},
                {"run", "use_case", 7, 26, true, "high"},
                {"value", "use_case", 15, 26, true, "high"},
                {"load", "use_case", 20, 26, true, "high"},
                {"fetch", "use_case", 22, 26, true, "high"},
                {"length", "use_case", 13, 26, true, "high"},
                {"_secret", "use_case", 14, 26, false, "high"},
            }));
}

// Only _Hidden is a type in the modifier case: "  class X" is indented, "sealed", "base" and
// "final" are not accepted prefixes, and "abstract interface class" fails because "interface" is
// not a type keyword.
TEST(ExtractSymbolsDart, CasesTable) {
  const std::vector<Case> cases = {
      {"a class at the very start of the text", "class Foo {\n}\n",
       {{"Foo", "model", 0, 1, true, "high"}}},
      {"private, indented and other modifiers",
       "class _Hidden {}\n  class X {}\nsealed class Shape {}\nbase class B {}\nfinal class C {}\n"
       "abstract interface class I {}\n",
       {{"_Hidden", "model", 0, 5, false, "high"}}},
      {"extensions", "extension StringX on String {}\nextension on int {}\n",
       {{"StringX", "model", 0, 1, true, "high"}, {"on", "model", 1, 1, true, "high"}}},
      {"return types the function pattern accepts",
       "void main() {\n}\nFuture<void> load() async {\n}\n  void _onTap() {}\n  static int count() => 0;\n",
       {{"main", "use_case", 0, 5, true, "high"},
        {"load", "use_case", 2, 5, true, "high"},
        {"_onTap", "use_case", 4, 5, false, "high"},
        {"count", "use_case", 5, 5, true, "high"}}},
      {"return types it does not", "Map<String, int> counts() {}\nList<int>? maybe() {}\n", {}},
      {"statements of the same shape", "x\n  await fetch(url);\n  return compute(x);\n  else if (y) {}\n",
       {{"fetch", "use_case", 1, 3, true, "high"}, {"compute", "use_case", 2, 3, true, "high"}}},
      {"a constructor named like its class", "class Foo {\n  final int x;\n  const Foo({this.x});\n}\n",
       {{"Foo", "model", 0, 3, true, "high"}}},
      {"getters", "x\n  static final int get count => 1;\n  get name => _n;\n",
       {{"count", "use_case", 1, 2, true, "high"}}},
      {"the setter wins over an earlier getter", "class A {\n  int get value => _v;\n  set value(int v) {}\n}\n",
       {{"A", "model", 0, 3, true, "high"}, {"value", "use_case", 2, 3, true, "high"}}},
      {"blank lines above belong to the match", "int a = 1;\n\n\nvoid later() {}\n",
       {{"later", "use_case", 1, 3, true, "high"}}},
      {"line comments hide declarations", "/// class Doc {}\n// void old() {}\n", {}},
      {"CR-only line ends", "class A {\r  void run() {}\r}\rclass B {}", {{"A", "model", 0, 3, true, "high"}}},
      {"empty text", "", {}},
  };
  // Cases are run under "a.dart"; the label goes to the failure message instead of a trace.
  for (const auto& c : cases) {
    EXPECT_EQ(show(extract_symbols_dart(c.source, "a.dart")), show(c.rows)) << c.label;
  }
}

// The window rows bracket the 60-line rule from both sides.
TEST(ExtractSymbolsDart, WindowOfSixtyLines) {
  // With ten lines and the declaration at index 3, the window is cut at the last line, index 9.
  EXPECT_EQ(show(extract_symbols_dart(testing::numbered_lines(10, 3, "void tick() {"), "a.dart")),
            show(Rows{{"tick", "use_case", 3, 9, true, "high"}}));
  // With a hundred lines the end is 3 + 60 = 63.
  EXPECT_EQ(show(extract_symbols_dart(testing::numbered_lines(100, 3, "void tick() {"), "a.dart")),
            show(Rows{{"tick", "use_case", 3, 63, true, "high"}}));
}

}  // namespace
}  // namespace quorvel::scanweave
