// Java/Kotlin/Scala extractor: block comments removed with file lines kept,
// the modifier run that starts a type match on the previous line, the
// "public" windows, the two method passes and their documented odd results.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

TEST(ExtractSymbolsJava, JavaFixture) {
  EXPECT_EQ(show(extract_symbols_java(testing::read_fixture("java/Shop.java"), "Shop.java")),
            show(Rows{
                {"Shop", "model", 7, 28, true, "high"},
                {"Inner", "model", 19, 28, false, "high"},
                {"count", "use_case", 9, 28, false, "high"},
                {"main", "use_case", 13, 28, true, "high"},
                {"publicName", "use_case", 22, 28, true, "high"},
                {"run", "use_case", 26, 28, true, "high"},
                {"reset", "use_case", 15, 28, true, "high"},
            }));
}

// The Kotlin text yields a record named class, one of the documented odd results of the type
// pattern, which is kept as expected output. Of these rows only compute carries a true export
// flag.
TEST(ExtractSymbolsJava, KotlinFixture) {
  EXPECT_EQ(show(extract_symbols_java(testing::read_fixture("kotlin/Point.kt"), "Point.kt")),
            show(Rows{
                {"Point", "model", 0, 18, false, "high"},
                {"class", "model", 2, 18, false, "high"},
                {"Plane", "model", 6, 18, false, "high"},
                {"hidden", "use_case", 9, 18, false, "high"},
                {"compute", "use_case", 11, 18, true, "high"},
            }));
}

TEST(ExtractSymbolsJava, CasesTable) {
  // Lines count from 0 and a type's match starts on the line before it, so Foo after "package a;"
  // starts at 0. In the window cases, five newlines and nine spaces make 14 characters before
  // public and the flag stays true, while a tenth space makes 15 and turns it false. In the
  // comment case, B starts at 2 even though the two-line block comment is removed. With CR-only
  // ends, every record starts at 0, ends at 4, and reset is not found.
  const std::vector<Case> cases = {
      {"a type at the very start of the text has no modifier run", "class Foo {\n}\n", {}},
      {"the match starts on the package line", "package a;\nclass Foo {\n}\n",
       {{"Foo", "model", 0, 2, false, "high"}}},
      {"lines are those of the file despite removed comments",
       "/* a\n b */\npackage x;\npublic class B {\n    /**\n     * Docs.\n     */\n"
       "    public void run() {}\n}\n",
       {{"B", "model", 2, 8, true, "high"}, {"run", "use_case", 7, 8, true, "high"}}},
      {"abstract keeps the run, other modifiers break it",
       "package a;\npublic abstract class Base {\n}\n",
       {{"Base", "model", 0, 2, true, "high"}}},
      {"14 whitespace characters keep public in the window",
       "x;\n\n\n\n\n         public class Inner {}\n", {{"Inner", "model", 0, 5, true, "high"}}},
      {"15 whitespace characters push public out of the window",
       "x;\n\n\n\n\n          public class Inner {}\n", {{"Inner", "model", 0, 5, false, "high"}}},
      {"modifiers out of order, constructors and upper-case names",
       "class A {\n  public final static int count() {}\n  public Foo(int x) {}\n"
       "  public void Run() {}\n  public void _go() {}\n    Foo() {\n}\n",
       {}},
      {"static before final is accepted", "x\n  public static final int count() {}\n",
       {{"count", "use_case", 1, 1, true, "high"}}},
      {"overloads keep the first", "x\n  public void run() {}\n  public void run(int x) {}\n",
       {{"run", "use_case", 1, 2, true, "high"}}},
      {"else if yields a record named if", "x\n        else if (x) {\n",
       {{"if", "use_case", 1, 1, true, "high"}}},
      {"a commented-out type, and one behind a line comment",
       "x\n/* public class Old {} */\n// public class Legacy {}\n",
       {{"Legacy", "model", 2, 2, true, "high"}}},
      {"a /* in a string opens a comment up to the next */",
       "x\nString a = \"/*\";\n  public void hidden() {}\nString b = \"*/\";\n  public void seen() {}\n",
       {{"seen", "use_case", 4, 4, true, "high"}}},
      {"Scala object and def members", "package a\nobject Main {\n  def apply(x: Int) = x\n}\n",
       {{"Main", "model", 0, 3, false, "high"}, {"apply", "use_case", 2, 3, true, "high"}}},
      {"Kotlin members with a second keyword are not found",
       "x\n    override fun onCreate(b: Bundle) {\n    suspend fun load() {\n", {}},
      {"CR-only line ends",
       "package a;\rpublic class A {\r    public void run() {}\r    void reset() {}\r}",
       {{"A", "model", 0, 4, true, "high"}, {"run", "use_case", 0, 4, true, "high"}}},
      {"declarations separated by single spaces", "x public class A public class B\n",
       {{"A", "model", 0, 0, true, "high"}, {"B", "model", 0, 0, true, "high"}}},
      {"a long whitespace run before the declaration",
       "x" + std::string(3000, ' ') + "\n\n  public class Far {}\n",
       {{"Far", "model", 0, 2, false, "high"}}},
      {"a byte-order mark is not whitespace but does not block the run",
       "\xEF\xBB\xBFpublic class Foo {}\n", {{"Foo", "model", 0, 0, true, "high"}}},
      {"a name ending in a modifier word directly before the next run",
       "x public class Xpublic class Y {} private class Zprivate\n  class W {}\n",
       {{"Xpublic", "model", 0, 1, true, "high"},
        {"Y", "model", 0, 1, false, "high"},
        {"Zprivate", "model", 0, 1, false, "high"},
        {"W", "model", 0, 1, false, "high"}}},
      {"runs of repeated modifiers", "x public public\tpublic class A {}publicprivate class B\n",
       {{"A", "model", 0, 0, true, "high"}, {"B", "model", 0, 0, true, "high"}}},
      // A generic "<" whose ">" is far below (or missing) does not hide the
      // methods after it, with or without an access modifier.
      {"unclosed generics before methods",
       "public a<\npublic void run() {}\n  a<\n  List<T> load() {}\npublic b<\n>(\n",
       {{"run", "use_case", 1, 5, true, "high"}, {"load", "use_case", 2, 5, true, "high"}}},
      {"generics over several lines",
       "class S {\n  Map<K,\n  V> get() {}\n  x<\n  Map<K, V> put(\n  public List<\n  String> names() {}\n}\n",
       {{"names", "use_case", 5, 7, true, "high"},
        {"get", "use_case", 1, 7, true, "high"},
        {"put", "use_case", 3, 7, true, "high"}}},
      {"empty text", "", {}},
      // The searches skip text that cannot hold a match; these separators
      // are white space to the patterns, so they must be to the skipping.
      {"U+001C to U+001F are white space, as in Python (and split lines)",
       "x;\n\x1cint foo() {\n\x1c\x1f" "class B {}\n\x1dprivate\x1evoid go() {}\n",
       {{"B", "model", 1, 7, false, "high"},
        {"go", "use_case", 3, 7, false, "high"},
        {"foo", "use_case", 1, 7, true, "high"}}},
  };
  // EXPECT_EQ does not stop the test, so every case runs even after one fails, and the label names
  // the failing case in the message.
  for (const auto& c : cases) {
    // All cases share the path A.java, so any difference between them comes from the source alone.
    EXPECT_EQ(show(extract_symbols_java(c.source, "A.java")), show(c.rows)) << c.label;
  }
}

// A method's end line is 60 lines past its start or the last line of the text, whichever comes
// first.
TEST(ExtractSymbolsJava, WindowOfSixtyLines) {
  EXPECT_EQ(show(extract_symbols_java(testing::numbered_lines(10, 3, "    void tick() {"), "A.kt")),
            show(Rows{{"tick", "use_case", 3, 9, true, "high"}}));
  // A hundred lines: the window ends first, at 3 + 60 = 63.
  EXPECT_EQ(show(extract_symbols_java(testing::numbered_lines(100, 3, "    void tick() {"), "A.kt")),
            show(Rows{{"tick", "use_case", 3, 63, true, "high"}}));
}

}  // namespace
}  // namespace quorvel::scanweave
