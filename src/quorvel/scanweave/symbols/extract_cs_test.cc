// C# extractor: unanchored type and method passes, the "public" windows
// counted in characters, the method modifier order and the fixed 60-line end.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::Row;
using testing::show;

TEST(ExtractSymbolsCs, CasesTable) {
  // Worked window counts: "private class public" is 7 + 1 + 5 + 1 + 6 = 20 code points, so the
  // search for "public" just reaches the end of the type window and the flag is true. With U+3000
  // in place of the space the window is still 20 code points, though that character takes 3 bytes,
  // and a byte count would stop 2 bytes short, inside "public". For "protected internal class
  // Both" the match starts at "internal", and no "public" follows within 20 characters, so the
  // flag is false. Go1 and Go5 fail because override or virtual comes before async, the reverse of
  // the pattern's order.
  const std::vector<Case> cases = {
      {"public and internal types", "public class Foo {\n}\ninternal sealed class Inner {}\n",
       {{"Foo", "model", 0, 2, true, "high"}, {"Inner", "model", 2, 2, false, "high"}}},
      {"protected internal: the match begins at internal",
       "protected internal class Both {}\n", {{"Both", "model", 0, 0, false, "high"}}},
      {"the window may end inside the name",
       "private class publicThing {}\nprivate void publicize() {}\n",
       {{"publicThing", "model", 0, 1, true, "high"},
        {"publicize", "use_case", 1, 1, true, "high"}}},
      {"the window counts characters, not bytes",
       "private\u3000class publicThing {}\n", {{"publicThing", "model", 0, 0, true, "high"}}},
      {"method return types",
       "public static async Task<int> RunAsync(int x) {}\n"
       "public override string ToString() {}\n"
       "public int? Maybe() {}\n"
       "public List<int>[] Arr() {}\n"
       "private static int Run(int y) {}\n",
       {{"RunAsync", "use_case", 0, 4, true, "high"},
        {"ToString", "use_case", 1, 4, true, "high"},
        {"Maybe", "use_case", 2, 4, true, "high"},
        {"Arr", "use_case", 3, 4, true, "high"},
        {"Run", "use_case", 4, 4, false, "high"}}},
      {"type modifiers: readonly and ref are not accepted",
       "public abstract partial class C1 {}\n"
       "public sealed record R1(int X);\n"
       "[Serializable] public class C2 {}\n"
       "public readonly struct S1 {}\n"
       "public ref struct S2 {}\n",
       {{"C1", "model", 0, 4, true, "high"},
        {"R1", "model", 1, 4, true, "high"},
        {"C2", "model", 2, 4, true, "high"}}},
      {"method modifiers: static, async, then virtual or override, in that order",
       "public static async override Task Go4() {}\n"
       "public async virtual Task Go3() {}\n"
       "public override async Task Go1() {}\n"
       "public virtual async Task Go5() {}\n"
       "public abstract void Run1();\n"
       "public unsafe int* Ptr() {}\n",
       {{"Go4", "use_case", 0, 5, true, "high"}, {"Go3", "use_case", 1, 5, true, "high"}}},
      {"constructors, generic methods, spaced return types, new, properties, no modifier",
       "public Foo(int x) {}\n"
       "public void Generic<T>(T x) {}\n"
       "public Dictionary<string, int> Map() {}\n"
       "public new void Hide() {}\n"
       "public int Count { get; set; }\n"
       "void NoModifier() {}\n",
       {}},
      {"the keyword look-ahead ends at a Unicode word boundary",
       "public classé Foo() {}\npublic class_ Bar() {}\n",
       {{"Foo", "use_case", 0, 1, true, "high"}, {"Bar", "use_case", 1, 1, true, "high"}}},
      {"internal protected: the match begins at protected",
       "internal protected void Mixed() {}\n", {{"Mixed", "use_case", 0, 0, false, "high"}}},
      {"a positional record is a type, not a method", "public record Person(string Name);\n",
       {{"Person", "model", 0, 0, true, "high"}}},
      {"a declaration over several lines takes its modifier's line",
       "public\n    static class Multi {}\n", {{"Multi", "model", 0, 1, true, "high"}}},
      {"declarations in comments count", "// public class Commented\nclass Real {}\n",
       {{"Commented", "model", 0, 1, true, "high"}}},
      {"types before methods; a name found twice keeps its first record",
       "public void Build() {}\npublic class Build {}\npublic void Run() {}\nprivate int Run() {}\n",
       {{"Build", "model", 1, 3, true, "high"}, {"Run", "use_case", 2, 3, true, "high"}}},
      {"lone CR: every match is on line 0", "public class A {}\rpublic class B {}\r",
       {{"A", "model", 0, 1, true, "high"}, {"B", "model", 0, 1, true, "high"}}},
      {"a 60-line window from the declaration",
       testing::numbered_lines(100, 3, "public class W {"), {{"W", "model", 3, 63, true, "high"}}},
      {"the window stops at the last line",
       testing::numbered_lines(10, 3, "public class W {"), {{"W", "model", 3, 9, true, "high"}}},
      {"empty text", "", {}},
  };
  // The loop runs every case under the path "src/A.cs"; the ids that path produces are checked in
  // the next test, not here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SCOPED_TRACE ties any mismatch to the case label, and show renders both row lists before
    // they are compared.
    EXPECT_EQ(show(extract_symbols_cs(c.source, "src/A.cs")), show(c.rows));
  }
}

// In the comment line, "public because while (" matches the method pattern with "because" as the
// return type and "while" as the name; the keyword look-ahead guards only the return-type slot, so
// the name is dropped afterwards.
TEST(ExtractSymbolsCs, KeywordNamesFromProseAreDropped) {
  // The comment reads as `public <type> while (`; the keyword is dropped
  // and the real method after it is recorded with the file id as prefix.
  const auto recs =
      extract_symbols_cs("// made public because while (busy) we wait\npublic void Go() {}\n", "A.cs");
  // Exactly one record means the dropped keyword produced no row at all.
  ASSERT_EQ(recs.size(), 1u);
  // The id joins the path passed in and the name with "::".
  EXPECT_EQ(recs[0].id, "A.cs::Go");
  // line_start is the 0-based line of the match start, and Go is on the second line.
  EXPECT_EQ(recs[0].line_start, 1);
}

TEST(ExtractSymbolsCs, FixtureFile) {
  // The file has 39 lines, so every 60-line window stops at index 38.
  const std::vector<Row> want = {
      {"IOrderRepository", "model", 6, 38, true, "high"},  // type pass
      {"OrderService", "model", 11, 38, true, "high"},
      {"OrderState", "model", 35, 38, false, "high"},
      {"Order", "model", 37, 38, true, "high"},
      {"PlaceAsync", "use_case", 20, 38, true, "high"},  // method pass; no constructor
      {"Validate", "use_case", 27, 38, false, "high"},
      {"Describe", "use_case", 32, 38, false, "high"},
  };
  // The fixture is passed under "Sample.cs", so ids would read "Sample.cs::" plus the name.
  EXPECT_EQ(show(extract_symbols_cs(testing::read_fixture("cs/Sample.cs"), "Sample.cs")),
            show(want));
}

}  // namespace
}  // namespace quorvel::scanweave
