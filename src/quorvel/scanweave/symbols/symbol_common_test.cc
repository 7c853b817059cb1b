// Shared symbol machinery: the two line models, body hashes, the TypeScript
// classification, both block-end rules and the record builder's rules.
#include "quorvel/scanweave/symbols/symbol_common.h"

#include <gtest/gtest.h>

#include "quorvel/common/md5.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::show;
using Rows = std::vector<testing::Row>;

// The LineIndex and the single-lookup count must agree at every offset, including three past the
// end. Only "\n" is counted: "\r\n" counts once, and a lone "\r" or U+2028 counts zero, so this
// text holds 3.
TEST(LineModels, LineOfCountsOnlyLineFeeds) {
  const std::string text = "a\nb\r\nc\rd\xE2\x80\xA8" "e\n";
  const LineIndex index(text);
  for (std::size_t off = 0; off <= text.size() + 3; ++off)
    EXPECT_EQ(index.line_of(off), line_of(text, off)) << off;
  EXPECT_EQ(index.line_of(0), 0);
  // The "\n" at offset 1 lies before offset 2.
  EXPECT_EQ(index.line_of(2), 1);
  EXPECT_EQ(index.line_of(text.size()), 3);
  // Offsets past the end count the whole text.
  EXPECT_EQ(index.line_of(text.size() + 10), 3);
}

TEST(LineModels, SplitLinesFollowsEveryBoundary) {
  // Every recognised boundary appears here. "\r\n" splits once, "\n\n" yields an empty line, no
  // empty line follows a final break, and \x1f is not a boundary.
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n\nc", {"a", "b", "", "c"}},
      {"a\vb\fc\x1c" "d\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9" "g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"a\x1f" "b", {"a\x1f" "b"}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(split_lines(in), want) << in;
}

TEST(BodyHash, ClampsLikeASliceAndIgnoresLineEnds) {
  const Lines seven = split_lines("l0\nl1\nl2\nl3\nl4\nl5\nl6\n");
  // End 9 is capped at the 7 lines, so 5..9 selects the same lines as 5..6.
  EXPECT_EQ(body_hash(seven, 5, 9), body_hash(seven, 5, 6));
  // Both the start > end case and the start-past-end case hash an empty body.
  EXPECT_EQ(body_hash(seven, 3, 2), "d41d8cd9");
  EXPECT_EQ(body_hash(seven, 9, 12), "d41d8cd9");
  EXPECT_EQ(body_hash(seven, 0, 1), md5::short_hex("l0\nl1"));
  const Lines crlf = split_lines("l0\r\nl1\r\n");
  // CRLF lines fail the contiguity check, so they are joined with "\n" and hash exactly like the
  // LF text.
  EXPECT_EQ(body_hash(crlf, 0, 1), body_hash(seven, 0, 1));
  // Same text elsewhere in a file, same hash.
  const Lines twice = split_lines("x\n  return 1;\ny\n  return 1;\n");
  // The hash depends only on the lines' text, not on where they sit in the file.
  EXPECT_EQ(body_hash(twice, 1, 1), body_hash(twice, 3, 3));
}

TEST(ClassifyTs, RulesInOrder) {
  struct ClassifyRow {
    std::string_view name;
    bool exported;
    std::string_view type;
    std::string_view confidence;
  };
  // The HTTP rule beats the export rule, "use" needs more than three bytes, and the case of the
  // first code point decides an exported name's confidence.
  const ClassifyRow rows[] = {
      {"GET", false, "api_route", "high"},     {"GET", true, "api_route", "high"},
      {"OPTIONS", true, "api_route", "high"},  {"GETTER", false, "utility", "medium"},
      {"get", true, "use_case", "high"},       {"Get", true, "use_case", "medium"},
      {"useState", false, "hook", "high"},     {"use", false, "utility", "medium"},
      {"user", false, "utility", "medium"},    {"useful", true, "use_case", "high"},
      {"use_Effect", false, "utility", "medium"}, {"use1", false, "utility", "medium"},
      {"Handler", true, "use_case", "medium"}, {"handler", true, "use_case", "high"},
      {"handler", false, "utility", "medium"},
      // Unicode Uppercase: Other_Uppercase counts, titlecase does not.
      {"use\xE2\x92\xB6", false, "hook", "high"},  // U+24B6 circled A
      {"use\xC7\x85", false, "utility", "medium"}, // U+01C5 titlecase DZ
      {"\xC3\x84rger", true, "use_case", "medium"},
  };
  for (const auto& r : rows) {
    const auto got = classify_ts(r.name, r.exported);
    EXPECT_EQ(got.symbol_type, r.type) << r.name;
    EXPECT_EQ(got.confidence, r.confidence) << r.name;
  }
}

std::int64_t ts_end(std::string_view text, std::int64_t start) {
  return find_block_end_ts(split_lines(text), start);
}

TEST(FindBlockEndTs, BraceCounting) {
  EXPECT_EQ(ts_end("function f() {\n  return 1;\n}\n", 0), 2);
  EXPECT_EQ(ts_end("function f() { return 1; }\n", 0), 0);
  EXPECT_EQ(ts_end("function f()\n{\n}\n", 0), 2);
  EXPECT_EQ(ts_end("const re = /\\{/; {\n}\n", 0), 1);
  EXPECT_EQ(ts_end("f {\ns = s + \\}\n}\n", 0), 2);
  EXPECT_EQ(ts_end("}\nfunction g() {\n}\n", 0), 1);
  EXPECT_EQ(ts_end("type A = string;\nfunction g() {\n}\n", 0), 2);
}

TEST(FindBlockEndTs, FallbackAfterFourHundredLines) {
  std::string open_file = "function f() {\n";
  for (int i = 1; i < 1000; ++i) open_file += "  x;\n";
  EXPECT_EQ(ts_end(open_file, 0), 100);
  EXPECT_EQ(ts_end(open_file, 500), 600);
  std::string tail = "x\n";
  for (int i = 0; i < 30; ++i) tail += i == 0 ? "function g() {\n" : "  y;\n";
  // 31 lines and an unclosed block: the fallback min(1+100, 30) is the last line.
  EXPECT_EQ(ts_end(tail, 1), 30);
}

std::int64_t py_end(std::string_view text, std::int64_t start) {
  return find_block_end_py(split_lines(text), start);
}

TEST(FindBlockEndPy, IndentationRule) {
  // A start on the last line returns the start.
  EXPECT_EQ(py_end("x\ndef f():", 1), 1);
  EXPECT_EQ(py_end("def f():\n    return 1\n\nx = 1\n\ndef g():\n", 0), 3);
  // The column-0 "@decorator" ends f, and the blank line before it is not counted as content.
  EXPECT_EQ(py_end("def f():\n    pass\n\n@decorator\ndef g():\n", 0), 1);
  EXPECT_EQ(py_end("def f():\n    pass\nasync def h():\n", 0), 1);
  EXPECT_EQ(py_end("def f():\n    pass\nclass C:\n", 0), 1);
  EXPECT_EQ(py_end("    def m(self):\n        pass\n    def other(self):\n", 0), 1);
  EXPECT_EQ(py_end("    def m(self):\n        pass\n    @property\n    def p(self):\n", 0), 2);
  EXPECT_EQ(py_end("    def m(self):\n        pass\n    class Inner:\n        x\n", 0), 3);
  EXPECT_EQ(py_end("def f():\n    pass\n\n\n   \n", 0), 1);
}

TEST(FindBlockEndPy, IndentIsCountedInUnicodeWhitespaceCharacters) {
  // Four no-break spaces weigh four, not eight bytes: the method ends there.
  EXPECT_EQ(py_end("    def m(self):\n        pass\n\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"
                   "def other(self):\n",
                   0),
            1);
  // An ideographic space is whitespace too.
  EXPECT_EQ(py_end(" def m():\n  pass\n\xE3\x80\x80" "def n():\n", 0), 1);
  // U+180E is not whitespace: the line is at indent 0 but starts no def.
  EXPECT_EQ(py_end("def f():\n    pass\n\xE1\xA0\x8E" "def g():\n", 0), 2);
}

TEST(WindowEnd, ClampsToTheLastLine) {
  const Lines ten = split_lines(testing::numbered_lines(10, 0, "x"));
  // 3+40 is past the last index, so the result is clamped to 9.
  EXPECT_EQ(window_end(ten, 3, 40), 9);
  const Lines hundred = split_lines(testing::numbered_lines(100, 0, "x"));
  EXPECT_EQ(window_end(hundred, 3, kWindowRuby), 43);
  EXPECT_EQ(window_end(hundred, 3, kWindowRustGoC), 53);
  EXPECT_EQ(window_end(hundred, 3, kWindowJavaCsDartSwift), 63);
  // 99+60 is clamped to 99.
  EXPECT_EQ(window_end(hundred, 99, 60), 99);
}

TEST(SymbolRecorder, FirstNameWinsAndEmptyNamesAreDropped) {
  const std::string text = "a\nb\nc\nd\n";
  SymbolRecorder rec("src/x.go", text, EndRule::lines_after(50));
  // The empty name is rejected before any insertion, so seen("") stays false.
  rec.add("", 0, "model", true);
  EXPECT_FALSE(rec.seen(""));
  rec.add("User", 1, "model", true);
  // "User" is already seen, so this call is dropped; "user" differs in case and is accepted.
  rec.add("User", 2, "use_case", false);
  rec.add("user", 3, "use_case", false);
  const auto records = rec.take();
  EXPECT_EQ(show(records), show(Rows{{"User", "model", 1, 3, true, "high"},
                                 {"user", "use_case", 3, 3, false, "high"}}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "src/x.go::User");
  EXPECT_EQ(records[0].body_hash, md5::short_hex("b\nc\nd"));
  EXPECT_EQ(records[1].body_hash, md5::short_hex("d"));
}

TEST(SymbolRecorder, UnderscoreFilterDoesNotMarkTheNameSeen) {
  const std::string text = "x\n";
  SymbolRecorder rec("a.rb", text, EndRule::lines_after(kWindowRuby), true);
  // The dropped "_cache_key" leaves seen_ untouched. The second "cache_key" is a duplicate, so the
  // first type, use_case, stays.
  rec.add("_cache_key", 0, "use_case", true);
  EXPECT_FALSE(rec.seen("_cache_key"));
  rec.add("cache_key", 0, "use_case", true);
  rec.add("cache_key", 0, "model", true);
  EXPECT_EQ(show(rec.take()), show(Rows{{"cache_key", "use_case", 0, 0, true, "high"}}));
}

TEST(SymbolRecorder, EndRulesConfidenceAndKeywords) {
  const std::string ts = "export function useThing() {\n  return 1;\n}\n";
  SymbolRecorder brace("a.ts", ts, EndRule::brace_block());
  brace.add("useThing", 0, "hook", "medium", false);
  EXPECT_EQ(show(brace.take()), show(Rows{{"useThing", "hook", 0, 2, false, "medium"}}));

  const std::string py = "class _Base:\n    pass\n\nclass Base:\n    pass\n";
  SymbolRecorder indent("a.py", py, EndRule::indent());
  indent.add("_Base", 0, "model", "high", false);
  indent.add("Base", 3, "model", "high", true);
  EXPECT_EQ(show(indent.take()), show(Rows{{"_Base", "model", 0, 1, false, "high"},
                                       {"Base", "model", 3, 4, true, "high"}}));

  const std::string long_name = "x\n";
  SymbolRecorder rec("a.rs", long_name, EndRule::lines_after(50));
  rec.add("alphaBetaGammaDeltaEpsilonZetaEtaThetaIotaKappaLambdaMu_nu_xi_omicron", 0,
          "use_case", true);
  const auto records = rec.take();
  ASSERT_EQ(records.size(), 1u);
  // This only checks that the long name yields at most ten keywords and a nine-entry dict.
  EXPECT_LE(records[0].keywords.size(), 10u);
  EXPECT_EQ(records[0].as_dict().size(), 9u);
}

}  // namespace
}  // namespace quorvel::scanweave
