// Python extractor: route tie by name, skipped names, pass order, indentation
// block ends, and the line models on BOM, CR LF and U+2028 text.
#include <gtest/gtest.h>

#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

TEST(ExtractSymbolsPy, Fixture) {
  const auto records = extract_symbols_py(testing::read_fixture("python/app.py"), "app.py");
  // legacy stays a use_case because no route decorator in the file names it.
  EXPECT_EQ(show(records), show(Rows{
                               {"list_items", "api_route", 4, 5, true, "high"},
                               {"create_user", "api_route", 10, 11, true, "high"},
                               {"legacy", "use_case", 14, 15, true, "high"},
                               {"health", "api_route", 28, 29, true, "high"},
                               {"Api", "model", 23, 26, true, "high"},
                               {"_Internal", "model", 31, 32, false, "high"},
                               {"Config", "model", 34, 38, true, "high"},
                           }));
  // Asserting first stops the test before records[0] is read on an empty result.
  ASSERT_FALSE(records.empty());
  // The id joins the file path and the name with "::".
  EXPECT_EQ(records[0].id, "app.py::list_items");
}

// The route cases probe the decorator pattern. A second extra decorator line, a ")" inside the
// arguments, or text after the closing parenthesis each break the match, so f stays a use_case. A
// commented-out decorator still names old_handler, since the route pattern is not anchored to a
// line start.
TEST(ExtractSymbolsPy, CasesTable) {
  // The line-start anchor decides several cases. A byte-order mark keeps def first off column 0,
  // and with CR-only ends only a is found, because b follows a "\r" rather than a newline. A name
  // followed by "[" fails the def pattern, which wants "(" after the name, while the class pattern
  // stops at the name.
  const std::vector<Case> cases = {
      {"two decorators between route and def", "@app.get(X)\n@a\n@b\ndef f():\n  pass\n",
       {{"f", "use_case", 3, 4, true, "high"}}},
      {"route arguments holding a parenthesis",
       "@app.get(P, dependencies=[Depends(auth)])\ndef f():\n  pass\n",
       {{"f", "use_case", 1, 2, true, "high"}}},
      {"text after the closing parenthesis", "@app.get(P)  # public\ndef f():\n  pass\n",
       {{"f", "use_case", 1, 2, true, "high"}}},
      {"object and method outside the lists", "@bp.get(P)\ndef f():\n  pass\n@app.route(P)\ndef g():\n  pass\n",
       {{"f", "use_case", 1, 2, true, "high"}, {"g", "use_case", 4, 5, true, "high"}}},
      {"case-insensitive route decorator", "@App.GET(P)\ndef f():\n  pass\n",
       {{"f", "api_route", 1, 2, true, "high"}}},
      {"a commented-out route still counts", "# @app.get(PATH)\ndef old_handler():\n  pass\n",
       {{"old_handler", "api_route", 1, 2, true, "high"}}},
      {"private and test names skipped, near misses kept",
       "def _private():\n  pass\ndef test_login():\n  pass\ndef testLogin():\n  pass\n"
       "def Test_login():\n  pass\ndef test():\n  pass\n",
       {{"testLogin", "use_case", 4, 5, true, "high"},
        {"Test_login", "use_case", 6, 7, true, "high"},
        {"test", "use_case", 8, 9, true, "high"}}},
      {"a skipped function name leaves a class of that name free",
       "def _cache():\n  pass\nclass _cache:\n  pass\nclass test_case:\n  pass\n",
       {{"_cache", "model", 2, 3, false, "high"}, {"test_case", "model", 4, 5, true, "high"}}},
      {"type parameters on def but not on class", "def first[T](xs):\n  pass\nclass Box[T]:\n  pass\n",
       {{"Box", "model", 2, 3, true, "high"}}},
      {"function wins over a later class", "def Config():\n  pass\n\nclass Config:\n  pass\n",
       {{"Config", "use_case", 0, 1, true, "high"}}},
      {"duplicate definitions keep the first", "def handler():\n  a\n\ndef handler():\n  b\n  c\n",
       {{"handler", "use_case", 0, 1, true, "high"}}},
      {"indented definitions are not recorded", "if x:\n    def f():\n        pass\n    class C:\n        pass\n", {}},
      {"an async def in column 0 ends a block", "def f():\n  pass\n\nasync def h():\n  pass\n",
       {{"f", "use_case", 0, 1, true, "high"}, {"h", "use_case", 3, 4, true, "high"}}},
      {"a byte-order mark hides a definition on the first line",
       "\xEF\xBB\xBF" "def first():\n  pass\ndef second():\n  pass\n",
       {{"second", "use_case", 2, 3, true, "high"}}},
      {"multi-byte names", "def grüße():\n  pass\nclass Straße:\n  pass\n",
       {{"grüße", "use_case", 0, 1, true, "high"}, {"Straße", "model", 2, 3, true, "high"}}},
      {"definitions in a file of CR-only line ends", "def a():\r  pass\rdef b():\r  pass\r",
       {{"a", "use_case", 0, 1, true, "high"}}},
      {"empty text", "", {}},
  };
  // Every case runs under the same path m.py and reports its label on failure.
  for (const auto& c : cases) {
    EXPECT_EQ(show(extract_symbols_py(c.source, "m.py")), show(c.rows)) << c.label;
  }
}

// Routes depend on LF line ends, since the route pattern wants a newline right after the
// decorator's closing parenthesis.
TEST(ExtractSymbolsPy, CrLfRoutesNeedTranslatedText) {
  const std::string crlf = "@app.get(ITEMS)\r\ndef items():\r\n    return 1\r\n";
  // Called directly on CR LF text a "\r" follows the parenthesis: no route.
  EXPECT_EQ(show(extract_symbols_py(crlf, "m.py")),
            show(Rows{{"items", "use_case", 1, 2, true, "high"}}));
  // The scan hands over translated text, where the route is found and the
  // records match those of the LF file exactly.
  const std::string lf = "@app.get(ITEMS)\ndef items():\n    return 1\n";
  // source_text gives the translated text, and the expectation below shows the route is then
  // found.
  const auto translated = extract_symbols_py(text::source_text(crlf), "m.py");
  const auto plain = extract_symbols_py(lf, "m.py");
  EXPECT_EQ(show(translated), show(Rows{{"items", "api_route", 1, 2, true, "high"}}));
  ASSERT_EQ(translated.size(), 1u);
  // Equal body hashes show that the translated text yields the same body as the plain LF file.
  EXPECT_EQ(translated[0].body_hash, plain[0].body_hash);
}

TEST(ExtractSymbolsPy, LineSeparatorInsideABodyShiftsOnlyTheLineList) {
  // U+2028 inside a string splits `lines` but is not counted by line_start,
  // so the second function's start indexes the blank line above it.
  const std::string src = "def a():\n    s = \"x\xE2\x80\xA8y\"\n    return s\n\ndef b():\n    pass\n";
  // Here a ends at 3, and b both starts and ends at 4, the blank line above it.
  const auto records = extract_symbols_py(src, "m.py");
  EXPECT_EQ(show(records), show(Rows{{"a", "use_case", 0, 3, true, "high"},
                                 {"b", "use_case", 4, 4, true, "high"}}));
  // The size check guards the read of records[1].
  ASSERT_EQ(records.size(), 2u);
  // The hash of b is pinned, so any change in how the line list is split or indexed shows up here.
  EXPECT_EQ(records[1].body_hash, "d41d8cd9");
}

}  // namespace
}  // namespace quorvel::scanweave
