// PHP extractor: the match starting at the whitespace before "function" (its
// line and its 20-character "public" window), brace block ends, pass order.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

// Functions come first, then types. Types are always exported, while every function here is not,
// because no "public" falls in the 20-character window that starts at its match.
TEST(ExtractSymbolsPhp, Fixture) {
  EXPECT_EQ(show(extract_symbols_php(testing::read_fixture("php/user.php"), "user.php")),
            show(Rows{
                {"__construct", "use_case", 5, 5, false, "high"},
                {"make", "use_case", 7, 10, false, "high"},
                {"render", "use_case", 12, 16, false, "high"},
                {"other", "use_case", 16, 17, false, "high"},
                {"find", "use_case", 20, 21, false, "high"},
                {"User", "model", 3, 11, true, "high"},
                {"Repo", "model", 19, 21, true, "high"},
            }));
}

// The window counts forward from the match start. In " function xééépublic", the space, the word,
// the second space, x and three é make 14 code points, and public fills 15 to 20, so the flag is
// true. A fourth é moves the end of public to 21 and the flag turns false.
TEST(ExtractSymbolsPhp, CasesTable) {
  const std::vector<Case> cases = {
      {"interface methods end with the interface",
       "<?php\ninterface Repo {\n    public function find($id);\n    public function save($e);\n}\n",
       {{"find", "use_case", 2, 4, false, "high"},
        {"save", "use_case", 3, 4, false, "high"},
        {"Repo", "model", 1, 4, true, "high"}}},
      {"function at the very start of the text", "function first() {}\n", {}},
      {"function right after a non-space character", "<?php\n;function foo() {}\n}function bar() {}\n", {}},
      {"public only through the name",
       "<?php\nclass A {\n  function publicUrl() {}\n  private function publicKey() {}\n"
       "  public function publish() {}\n}\n",
       {{"publicUrl", "use_case", 2, 2, true, "high"},
        {"publicKey", "use_case", 3, 3, true, "high"},
        {"publish", "use_case", 4, 4, false, "high"},
        {"A", "model", 1, 5, true, "high"}}},
      {"the 20-character window counts code points, not bytes",
       "<?php\n  function xééépublic() {}\n  function xéééépublic() {}\n",
       {{"xééépublic", "use_case", 1, 1, true, "high"},
        {"xéééépublic", "use_case", 2, 2, false, "high"}}},
      {"a function wins over a type of the same name", "<?php\nfunction User() {}\nclass User {}\n",
       {{"User", "use_case", 0, 1, false, "high"}}},
      {"type keywords inside words and comments",
       "<?php\n// the subclass Handler\n/* an enum value */\n$x = new class extends Base {};\n",
       {{"Handler", "model", 1, 3, true, "high"},
        {"value", "model", 2, 3, true, "high"},
        {"extends", "model", 3, 3, true, "high"}}},
      {"keywords in other letter cases", "<?php\n Function Foo() {}\nCLASS Bar {}\n", {}},
      {"a docblock mention counts as a function", "<?php\n/**\n * Calls the function format\n */\n",
       {{"format", "use_case", 2, 3, false, "high"}}},
      {"an unclosed block runs to the end of a short file",
       "<?php\n  function open() {\n    $a = 1;\n", {{"open", "use_case", 1, 2, false, "high"}}},
      {"empty text", "", {}},
      // Where the search for functions skips ahead: what may stand before
      // and after the word "function" in a match.
      {"U+001C to U+001F are white space, as in Python (and split lines)",
       "<?php\n\x1c" "function foo() {}\n\x1dpublic\x1e" "function\x1f" "bar() {}\n",
       {{"foo", "use_case", 1, 2, false, "high"}, {"bar", "use_case", 2, 2, false, "high"}}},
      {"non-ASCII white space before and after the word",
       "<?php\n\u00a0function nb() {}\nfunction\u2003em() {}\n",
       {{"nb", "use_case", 1, 1, false, "high"}, {"em", "use_case", 1, 1, false, "high"}}},
      {"anonymous functions, longer words and a run of blanks before the name",
       "<?php\n$f = function ($x) {};\n$g = function() {};\nfunctions foo();\n  function  _init() {}\n",
       {{"_init", "use_case", 4, 4, false, "high"}}},
      {"modifier words written against the keyword",
       "<?php\nclass A {\n publicfunction a() {}\n  privatestatic function b() {}\n  xfunction c() {}\n}\n",
       {{"a", "use_case", 2, 2, true, "high"},
        {"b", "use_case", 3, 3, false, "high"},
        {"A", "model", 1, 5, true, "high"}}},
  };
  // Each case is checked and labelled on its own, so one failure does not hide the rest.
  for (const auto& c : cases) {
    // All cases share the path a.php, so any difference between them comes from the source alone.
    EXPECT_EQ(show(extract_symbols_php(c.source, "a.php")), show(c.rows)) << c.label;
  }
}

}  // namespace
}  // namespace quorvel::scanweave
