// Swift extractor: column-0 types, functions at any indentation, and the
// "private" window of 30 characters from a match that may begin on blank
// lines above the declaration.
#include <gtest/gtest.h>

#include <string>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::Row;
using testing::show;

TEST(ExtractSymbolsSwift, CasesTable) {
  // The type match runs from "class Foo {" (11 characters) over four newlines and 15 of the spaces
  // before its 30 characters run out. The function match begins on the first blank line and spends
  // three newlines and 27 spaces. In both, "private" lies past the window, so both rows are
  // exported.
  const std::string deep = "class Foo {\n\n\n\n" + std::string(30, ' ') +
                           "private func deep() {}\n}\n";
  std::string wide;  // ten ideographic spaces: 10 characters, 30 bytes
  for (int i = 0; i < 10; ++i) wide += "\u3000";
  wide += "private func wide() {}\n";
  // "struct A {}\n" is 12 characters, so the next line's "private" (12 to 18) marks A not
  // exported. "@discardableResult\n" is 19 characters, and four spaces bring "private" to 23-29,
  // ending on the 30th; five spaces push its last letter to the 31st. `@inline(__always)` fails
  // `@\w++\s++` at "(", so fast starts on its own line, 3. In "static\nclassic" the run stops
  // before "classic", since `class\s++` needs white space after it. The type pass runs first,
  // making Same a model.
  const std::vector<Case> cases = {
      {"modifiers and the private window on types",
       "public final class ViewModel {\n}\nprivate struct Store {\n}\n",
       {{"ViewModel", "model", 0, 3, true, "high"}, {"Store", "model", 2, 3, false, "high"}}},
      {"fileprivate contains private", "fileprivate class Z {}\n",
       {{"Z", "model", 0, 0, false, "high"}}},
      {"the window spills into the next line and into names",
       "struct A {}\nprivate var x = 1\nfunc privateHelper() {}\n",
       {{"A", "model", 0, 2, false, "high"}, {"privateHelper", "use_case", 2, 2, false, "high"}}},
      {"indented types, extensions and attributed types give nothing",
       "class Outer {\n    struct Inner {}\n}\nextension Outer {\n}\n@MainActor final class X {}\n",
       {{"Outer", "model", 0, 5, true, "high"}}},
      {"function modifiers outside the list and operators give nothing",
       "fileprivate func hidden() {}\nfinal func f() {}\npublic final func g() {}\n"
       "static func ==(a: T, b: T) -> Bool {}\n",
       {}},
      {"an attribute line starts the match; one with arguments does not",
       "@objc\nfunc tap() {}\n@inline(__always)\nfunc fast() {}\n",
       {{"tap", "use_case", 0, 3, true, "high"}, {"fast", "use_case", 3, 3, true, "high"}}},
      {"the window is exactly 30 characters from the attribute",
       "@discardableResult\n    private func inside() {}\n"
       "@discardableResult\n     private func beyond() {}\n",
       {{"inside", "use_case", 0, 3, false, "high"}, {"beyond", "use_case", 2, 3, true, "high"}}},
      {"blank lines above start the match and push private out of the window", deep,
       {{"Foo", "model", 0, 5, true, "high"}, {"deep", "use_case", 1, 5, true, "high"}}},
      {"the window counts characters, not bytes", wide,
       {{"wide", "use_case", 0, 0, false, "high"}}},
      {"a type beats a function of the same name; a repeated name keeps the first",
       "struct Same {}\nfunc Same() {}\nprivate func twice() {}\nfunc twice(x: Int) {}\n",
       {{"Same", "model", 0, 3, true, "high"}, {"twice", "use_case", 2, 3, false, "high"}}},
      {"names continue with any Unicode word character", "func grüßen() {}\n",
       {{"grüßen", "use_case", 0, 0, true, "high"}}},
      {"lone CR: only the match at the start of the text",
       "class A {}\rclass B {}\rfunc f() {}\r", {{"A", "model", 0, 2, true, "high"}}},
      {"a 60-line window from the declaration", testing::numbered_lines(100, 3, "struct W {"),
       {{"W", "model", 3, 63, true, "high"}}},
      // A run of modifiers and attributes spans lines; one that does not end
      // in the keyword is passed over as a whole, and what follows is found.
      {"a run across lines ends in the keyword",
       "@a\n@b\n  public static\nfunc f() {}\npublic\n  class D {}\n",
       {{"D", "model", 4, 5, true, "high"}, {"f", "use_case", 0, 5, true, "high"}}},
      {"runs that end elsewhere give nothing and hide nothing after them",
       "@a\n@b\npublic\nlet x = 1\n@objc\nfunc tap() {}\nstatic\nclassic\nfunc h() {}\n"
       "public\nfinal\nlet y = 2\npublic\nfinal class C {}\n",
       {{"C", "model", 12, 13, true, "high"},
        {"tap", "use_case", 4, 13, true, "high"},
        {"h", "use_case", 8, 13, true, "high"}}},
      {"a long run of attributes before a bare keyword", std::string(3000, '@') + "a\n" +
       [] { std::string r; for (int i = 0; i < 500; ++i) r += "@a\n"; return r; }() + "func",
       {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the label to any failure inside the loop body.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(show(extract_symbols_swift(c.source, "App/V.swift")), show(c.rows));
  }
}

// Types come first, then functions, each group in line order. Cache and format are the only rows
// not exported.
TEST(ExtractSymbolsSwift, FixtureFile) {
  // Function matches begin on the blank line above them where there is
  // one; the file has 34 lines, so every window stops at index 33.
  const std::vector<Row> want = {
      {"Greeter", "model", 2, 33, true, "high"},  // types
      {"Console", "model", 6, 33, true, "high"},
      {"Mood", "model", 23, 33, true, "high"},
      {"Cache", "model", 31, 33, false, "high"},
      {"greet", "use_case", 3, 33, true, "high"},  // functions
      {"format", "use_case", 12, 33, false, "high"},
      {"shared", "use_case", 16, 33, true, "high"},
      {"flip", "use_case", 25, 33, true, "high"},
  };
  EXPECT_EQ(show(extract_symbols_swift(testing::read_fixture("swift/Sample.swift"), "Sample.swift")),
            show(want));
}

}  // namespace
}  // namespace quorvel::scanweave
