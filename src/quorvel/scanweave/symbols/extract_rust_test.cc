// Rust extractor: public functions only, types with the participation of the
// `pub` group deciding exported, column-0 anchoring, the 50-line window.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

// Functions come before types because the function pass runs first. Cache is the only row with
// exported false: the type pass takes that from whether the `pub` group took part. Every end is 36
// because each start plus 50 passes the last line index.
TEST(ExtractSymbolsRs, Fixture) {
  EXPECT_EQ(show(extract_symbols_rs(testing::read_fixture("rust/lib.rs"), "lib.rs")),
            show(Rows{
                {"parse", "use_case", 2, 36, true, "high"},
                {"load", "use_case", 8, 36, true, "high"},
                {"fetch", "use_case", 11, 36, true, "high"},
                {"Point", "model", 18, 36, true, "high"},
                {"Cache", "model", 21, 36, false, "high"},
                {"Store", "model", 32, 36, true, "high"},
                {"Mode", "model", 35, 36, true, "high"},
            }));
}

TEST(ExtractSymbolsRs, CasesTable) {
  const std::vector<Case> cases = {
      {"visibility restrictions on functions",
       "pub(super) fn reset() {}\npub(in crate::net) fn connect() {}\npub (crate) fn parse() {}\n"
       "pub(crate) async fn go() {}\n",
       {{"reset", "use_case", 0, 3, true, "high"},
        {"connect", "use_case", 1, 3, true, "high"},
        {"parse", "use_case", 2, 3, true, "high"},
        {"go", "use_case", 3, 3, true, "high"}}},
      {"other qualifiers are not accepted", "pub unsafe fn raw() {}\npub extern \"C\" fn ffi() {}\n", {}},
      {"a function wins over a struct of the same name",
       "pub fn Builder() -> Builder {\n}\npub struct Builder {\n}\n",
       {{"Builder", "use_case", 0, 3, true, "high"}}},
      {"duplicate functions keep the first",
       "#[cfg(unix)]\npub fn open(path: &Path) -> File {\n}\n#[cfg(windows)]\npub fn open(path: &Path) -> File {\n}\n",
       {{"open", "use_case", 1, 5, true, "high"}}},
      {"an attribute on the same line hides the item", "#[derive(Debug)] pub struct Point {\n}\n", {}},
      {"raw identifiers are cut at the hash", "pub fn r#match() {\n}\n",
       {{"r", "use_case", 0, 1, true, "high"}}},
      {"comments hide items, block comments do not",
       "// pub fn old() {\n/// pub fn doc() {\n/*\npub fn hidden() {\n*/\n",
       {{"hidden", "use_case", 3, 4, true, "high"}}},
      {"one-line items still take the window", "pub struct Marker;\n",
       {{"Marker", "model", 0, 0, true, "high"}}},
      {"a byte-order mark hides an item on the first line",
       "\xEF\xBB\xBFpub fn a() {}\npub fn b() {}\n", {{"b", "use_case", 1, 1, true, "high"}}},
      // A visibility's "(" whose ")" lies lines below does not hide the
      // functions in between that have none.
      // (The third line's visibility runs to ") fn" and takes the next
      // line's "pub" as the name.)
      {"an unclosed visibility does not hide the functions below it",
       "pub(\npub fn a() {}\npub(x\npub(y\n) fn\npub async fn b() {}\n",
       {{"a", "use_case", 1, 5, true, "high"}, {"pub", "use_case", 2, 5, true, "high"}}},
      {"a visibility may span lines", "pub(\ncrate\n) fn c() {}\npub (in x) fn d() {}\n",
       {{"c", "use_case", 0, 3, true, "high"}, {"d", "use_case", 3, 3, true, "high"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    // The label is streamed into a failing expectation so the case can be told apart.
    EXPECT_EQ(show(extract_symbols_rs(c.source, "a.rs")), show(c.rows)) << c.label;
  }
}

TEST(ExtractSymbolsRs, WindowOfFiftyLines) {
  // With ten lines and the enum at 3, 3 + 50 = 53 is cut to the last index, 9.
  EXPECT_EQ(show(extract_symbols_rs(testing::numbered_lines(10, 3, "pub enum Mode {"), "a.rs")),
            show(Rows{{"Mode", "model", 3, 9, true, "high"}}));
  // With 100 lines nothing cuts the window, so the end stays at 53.
  EXPECT_EQ(show(extract_symbols_rs(testing::numbered_lines(100, 3, "pub enum Mode {"), "a.rs")),
            show(Rows{{"Mode", "model", 3, 53, true, "high"}}));
  // A one-line struct still gets the whole window: 20 + 50 = 70.
  EXPECT_EQ(show(extract_symbols_rs(testing::numbered_lines(300, 20, "pub struct Marker;"), "a.rs")),
            show(Rows{{"Marker", "model", 20, 70, true, "high"}}));
}

}  // namespace
}  // namespace quorvel::scanweave
