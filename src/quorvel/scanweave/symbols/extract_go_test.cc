// Go extractor: column-0 types and functions, receivers outside the name,
// capitalisation for exported, the 50-line window, Unicode names.
#include <gtest/gtest.h>

#include "quorvel/common/md5.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

// Rows are types then functions, each in line order. Straße counts as exported because only its
// first character is tested, and init and start are lowercase, so their flags are false.
TEST(ExtractSymbolsGo, Fixture) {
  // Every row ends at 30, the last line index; Straße is declared on that line, so its window is a
  // single line.
  EXPECT_EQ(show(extract_symbols_go(testing::read_fixture("go/server.go"), "server.go")),
            show(Rows{
                {"Config", "model", 2, 30, true, "high"},
                {"Store", "model", 6, 30, true, "high"},
                {"Straße", "model", 30, 30, true, "high"},
                {"Start", "use_case", 12, 30, true, "high"},
                {"start", "use_case", 16, 30, false, "high"},
                {"init", "use_case", 24, 30, false, "high"},
            }));
}

// A name kept once stays single across receivers, so the second String gives no row. "_" and main
// are lowercase or non-letters at the front, so their flags are false.
TEST(ExtractSymbolsGo, CasesTable) {
  // The generics case gives nothing: after "List" comes "[", where the type pattern needs white
  // space, and after "Map" comes "[", where the function pattern needs "(". The aliases and
  // defined types name neither struct nor interface, and the commented line does not start with
  // "type" at column 0. A BOM in front of the first "type" breaks the column-0 anchor, and the
  // no-break space still matches "\s".
  const std::vector<Case> cases = {
      {"same method name on two receivers",
       "func (a *A) String() string {\n}\nfunc (b *B) String() string {\n}\n",
       {{"String", "use_case", 0, 3, true, "high"}}},
      {"underscore, main and tests", "func _() {}\nfunc main() {}\nfunc TestParse(t *testing.T) {}\n",
       {{"_", "use_case", 0, 2, false, "high"},
        {"main", "use_case", 1, 2, false, "high"},
        {"TestParse", "use_case", 2, 2, true, "high"}}},
      {"generics, aliases, defined types and grouped types",
       "type List[T any] struct {\n}\nfunc Map[T any](xs []T) []T {\n}\ntype A = B\ntype ID int\n"
       "type (\n\tPoint struct {\n\t}\n)\n// type Old struct {\n",
       {}},
      {"a declaration in a block comment still counts", "/*\ntype Old struct {\n*/\n",
       {{"Old", "model", 1, 2, true, "high"}}},
      {"method of a generic type", "func (l *List[T]) Push(v T) {\n}\n",
       {{"Push", "use_case", 0, 1, true, "high"}}},
      {"a name starting with a non-ASCII letter", "type Ärger struct {\n}\n", {}},
      {"no-break space between the keyword and the name", "type\xC2\xA0Point struct {\n}\n",
       {{"Point", "model", 0, 1, true, "high"}}},
      {"CR-only line ends", "type A struct {}\rtype B struct {}\r", {{"A", "model", 0, 1, true, "high"}}},
      {"a byte-order mark hides a declaration on the first line",
       "\xEF\xBB\xBFtype A struct {}\ntype B struct {}\n", {{"B", "model", 1, 1, true, "high"}}},
      // A receiver's "(" whose ")" lies lines below: the lines in between
      // are still declarations of their own unless they open a receiver too.
      {"an unclosed receiver does not hide the functions below it",
       "func (\nfunc main() {\n}\nfunc (x\nfunc (y\n) z\nfunc Last() {}\n",
       {{"main", "use_case", 1, 6, false, "high"}, {"Last", "use_case", 6, 6, true, "high"}}},
      {"a receiver may span lines, and the match goes on after it",
       "func (\nfunc (r *T) M() {}\nfunc N() {}\n",
       {{"M", "use_case", 0, 2, true, "high"}, {"N", "use_case", 2, 2, true, "high"}}},
      {"no closing parenthesis at all", "func (\nfunc (\nfunc f() {\n",
       {{"f", "use_case", 2, 2, false, "high"}}},
      {"empty text", "", {}},
  };
  // Cases run under "a.go", with the label streamed into any failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(show(extract_symbols_go(c.source, "a.go")), show(c.rows)) << c.label;
  }
}

TEST(ExtractSymbolsGo, OtherLineBoundariesShiftOnlyTheLineList) {
  // A U+2028 before the declaration is a line boundary of the list but not
  // of line_start: the window and the hash start one list line early.
  const auto records = extract_symbols_go("// a\xE2\x80\xA8" "b\ntype A struct {}\n", "a.go");
  // The list holds "// a", "b" and the declaration, so the end is 2, while line_start, counted by
  // "\n" alone, is 1.
  EXPECT_EQ(show(records), show(Rows{{"A", "model", 1, 2, true, "high"}}));
  // The assertion guards the index below, so a missing record fails here instead of reading past
  // the end.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].body_hash, md5::short_hex("b\ntype A struct {}"));
}

// Go uses the 50-line window for both passes.
TEST(ExtractSymbolsGo, WindowOfFiftyLines) {
  // Ten lines with the declaration at index 3: the window is cut at index 9.
  EXPECT_EQ(show(extract_symbols_go(testing::numbered_lines(10, 3, "type Point struct {"), "a.go")),
            show(Rows{{"Point", "model", 3, 9, true, "high"}}));
  // A hundred lines: 3 + 50 = 53.
  EXPECT_EQ(show(extract_symbols_go(testing::numbered_lines(100, 3, "type Point struct {"), "a.go")),
            show(Rows{{"Point", "model", 3, 53, true, "high"}}));
  // A one-line method with a receiver at index 20 of 300 lines ends at 20 + 50 = 70, so the
  // function pass uses the same window as the type pass.
  EXPECT_EQ(show(extract_symbols_go(
                testing::numbered_lines(300, 20, "func (s *Set) Len() int { return len(s.items) }"),
                "a.go")),
            show(Rows{{"Len", "use_case", 20, 70, true, "high"}}));
}

}  // namespace
}  // namespace quorvel::scanweave
