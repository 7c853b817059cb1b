// Tests of the text layer: decoding policies, newline translation, code-point
// cuts, line splitting, whitespace and case mapping. Expected values are
// those of Python's bytes.decode / str methods for the same inputs.
#include "quorvel/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::text {
namespace {

using Lines = std::vector<std::string>;

// Copies the views into owned strings, so EXPECT_EQ compares contents and failures print readable
// values.
Lines to_strings(const std::vector<std::string_view>& v) { return Lines(v.begin(), v.end()); }

// One input with its expected output under both decoding policies.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string ignored;   // errors="ignore"
  std::string replaced;  // errors="replace"
};

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

TEST(Text, DecodesLikePythonOneMaximalSubpartAtATime) {
  // For example, in "resync inside euro sign" the bytes E2 82 form one maximal invalid subpart
  // (one U+FFFD), and decoding resumes at the next E2, which decodes with 82 AC as a whole.
  const DecodeCase cases[] = {
      {"resync inside euro sign", "a\xE2\x82\xE2\x82\xAC" "b", "a\xE2\x82\xAC" "b", "a" + kFffd + "\xE2\x82\xAC" "b"},
      {"surrogate", "\xED\xA0\x80x", "x", kFffd + kFffd + kFffd + "x"},
      {"overlong slash", "\xC0\xAFx", "x", kFffd + kFffd + "x"},
      {"overlong 3 bytes", "\xE0\x80\x80", "", kFffd + kFffd + kFffd},
      {"overlong 4 bytes", "\xF0\x80\x80\x80", "", kFffd + kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80x", "x", kFffd + kFffd + kFffd + kFffd + "x"},
      {"4-byte emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"truncated emoji at end", "ab\xF0\x9F\x98", "ab", "ab" + kFffd},
      {"truncated 2-byte at end", "\xC2", "", kFffd},
      {"truncated 3-byte at end", "\xE2\x82", "", kFffd},
      {"lone continuation bytes", "\x80\x80" "a\xBF", "a", kFffd + kFffd + "a" + kFffd},
      {"bytes never valid", "\xFF\xFE", "", kFffd + kFffd},
      {"five-byte form", "\xF8\x88\x80\x80\x80", "", kFffd + kFffd + kFffd + kFffd + kFffd},
      {"truncated then new lead", "\xE1\x80\xE2", "", kFffd + kFffd},
      {"BOM kept", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
      {"plain ASCII", "int main() {}\n", "int main() {}\n", "int main() {}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_ignore(c.bytes), c.ignored) << c.name;
    EXPECT_EQ(decode_utf8_replace(c.bytes), c.replaced) << c.name;
    // Input is valid exactly when ignoring drops nothing, so validity is derived from the ignored
    // output.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.ignored) << c.name;
  }
}

TEST(Text, SourceTextDecodesBeforeTranslatingNewlines) {
  // The invalid byte is dropped first, so CR and LF become adjacent and give one LF rather than
  // two.
  EXPECT_EQ(source_text("a\r\xFF\nb"), "a\nb");  // the dropped byte joins CR and LF
  // The final "\n\r" is an LF followed by a lone CR, giving two LFs.
  EXPECT_EQ(source_text("a\r\nb\rc\n\r"), "a\nb\nc\n\n");
  EXPECT_EQ(source_text("\xEF\xBB\xBFx\r"), "\xEF\xBB\xBFx\n");
  // The lone CR gives one LF, the CR LF pair one more and the final LF a third.
  EXPECT_EQ(translate_newlines("\r\r\n\n"), "\n\n\n");
}

TEST(Text, CodePointCutsOnMultiByteText) {
  // Byte offsets: a at 0, é at 1-2, € at 3-5, 😀 at 6-9, z at 10, 11 bytes in all.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  EXPECT_EQ(cp_length(s), 5u);
  EXPECT_EQ(cp_to_byte(s, 0), 0u);
  // Code point 2, the €, starts at byte 3.
  EXPECT_EQ(cp_to_byte(s, 2), 3u);
  EXPECT_EQ(cp_to_byte(s, 4), 10u);
  EXPECT_EQ(cp_to_byte(s, 99), s.size());
  // Byte 6 is where the emoji starts, and the emoji is code point 3.
  EXPECT_EQ(byte_to_cp(s, 6), 3u);
  // An offset past the end clamps to the code-point length, 5.
  EXPECT_EQ(byte_to_cp(s, 999), 5u);
  EXPECT_EQ(cp_prefix(s, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(cp_slice(s, 2, 4), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A reversed range yields an empty view instead of failing.
  EXPECT_EQ(cp_slice(s, 4, 2), "");
  EXPECT_EQ(cp_slice(s, 3, 50), "\xF0\x9F\x98\x80z");

  // Byte 1 is the start of é; decoding advances `pos` past its two bytes to 3.
  std::size_t pos = 1;
  EXPECT_EQ(next_cp(s, pos), U'\u00E9');
  EXPECT_EQ(pos, 3u);
  std::string out;
  // Re-encoding each code point in order must rebuild the original bytes exactly.
  for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'z'}) append_utf8(out, cp);
  EXPECT_EQ(out, s);
}

TEST(Text, SplitlinesHasEveryPythonBoundary) {
  struct Case {
    std::string in;
    Lines lines;
    Lines kept;
  };
  // In "a\r\r\nb" the first CR stands alone and the following CR LF counts as one boundary, hence
  // the empty middle line.
  const Case cases[] = {
      {"a\nb", {"a", "b"}, {"a\n", "b"}},
      {"a\r\nb", {"a", "b"}, {"a\r\n", "b"}},
      {"a\rb", {"a", "b"}, {"a\r", "b"}},
      {"a\vb", {"a", "b"}, {"a\v", "b"}},
      {"a\fb", {"a", "b"}, {"a\f", "b"}},
      {"a\x1c" "b", {"a", "b"}, {"a\x1c", "b"}},
      {"a\x1d" "b", {"a", "b"}, {"a\x1d", "b"}},
      {"a\x1e" "b", {"a", "b"}, {"a\x1e", "b"}},
      {"a\x1f" "b", {"a\x1f" "b"}, {"a\x1f" "b"}},  // U+001F is space, not a boundary
      {"a\xC2\x85" "b", {"a", "b"}, {"a\xC2\x85", "b"}},
      {"a\xE2\x80\xA8" "b", {"a", "b"}, {"a\xE2\x80\xA8", "b"}},
      {"a\xE2\x80\xA9" "b", {"a", "b"}, {"a\xE2\x80\xA9", "b"}},
      {"a\xE2\x80\xAA" "b", {"a\xE2\x80\xAA" "b"}, {"a\xE2\x80\xAA" "b"}},  // U+202A is not one
      {"a\r\r\nb", {"a", "", "b"}, {"a\r", "\r\n", "b"}},
      {"a\n", {"a"}, {"a\n"}},
      {"a\n\n", {"a", ""}, {"a\n", "\n"}},
      {"\n", {""}, {"\n"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_strings(splitlines(c.in)), c.lines) << c.in;
    EXPECT_EQ(to_strings(splitlines(c.in, true)), c.kept) << c.in;
  }
}

TEST(Text, IsSpaceEqualsPythonIsspace) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0,
                             0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t others[] = {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x200C, 0xFEFF, 0x2060, 0x3001};
  for (char32_t cp : spaces) EXPECT_TRUE(is_space(cp)) << std::hex << unsigned(cp);
  for (char32_t cp : others) EXPECT_FALSE(is_space(cp)) << std::hex << unsigned(cp);
  // The regex layer relies on this when it builds its \s classes.
  for (char32_t cp = 0x3001; cp <= 0x10FFFF; ++cp) ASSERT_FALSE(is_space(cp)) << std::hex << unsigned(cp);
  for (char32_t cp : {0x0A, 0x0D, 0x1C, 0x1E, 0x85, 0x2028}) EXPECT_TRUE(is_line_boundary(cp));
  for (char32_t cp : {0x09, 0x1F, 0x20, 0xA0}) EXPECT_FALSE(is_line_boundary(cp));
}

TEST(Text, StripAndSplitUseTheWhitespaceSet) {
  // Both ends lose non-ASCII whitespace (U+00A0, U+2028) as well as U+001F.
  EXPECT_EQ(strip(" \xC2\xA0x y\xE2\x80\xA8\x1f"), "x y");
  EXPECT_EQ(lstrip("\x1c\tab "), "ab ");
  EXPECT_EQ(rstrip(" ab\xE3\x80\x80"), " ab");
  EXPECT_EQ(strip("\xE1\xA0\x8E" "a"), "\xE1\xA0\x8E" "a");  // U+180E is not whitespace
  EXPECT_EQ(strip(" \t\n"), "");
  EXPECT_EQ(rstrip("\xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(strip_chars("--a-b--", "-"), "a-b");
  EXPECT_EQ(strip_chars("---", "-"), "");

  // U+001C and U+001F split, while U+180E stays inside its part because it is not whitespace.
  EXPECT_EQ(to_strings(split_ws("a\x1c" "b\x1f" "c\xE1\xA0\x8E" "d  ")), (Lines{"a", "b", "c\xE1\xA0\x8E" "d"}));
  EXPECT_EQ(to_strings(split_ws("  ")), Lines{});
  EXPECT_EQ(to_strings(split("a,,b,", ",")), (Lines{"a", "", "b", ""}));
  // With zero separators the n + 1 rule gives one empty part, not none.
  EXPECT_EQ(to_strings(split("", "::")), Lines{""});
  EXPECT_EQ(to_strings(split("a::b", "::")), (Lines{"a", "b"}));
}

TEST(Text, FullUnicodeCaseMapping) {
  struct Case {
    std::string in, lower, upper;
  };
  // The Greek cases check final sigma at a word's end, before a space and before "."; the Kelvin
  // sign lowers to ASCII k but upper-cases to itself.
  const Case cases[] = {
      {"Hello_World42", "hello_world42", "HELLO_WORLD42"},
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                                            // İ -> i̇
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",        // ΟΔΟΣ -> οδος
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
      {"\xCE\x91\xCE\xA3 \xCE\x9F\xCE\xA3.", "\xCE\xB1\xCF\x82 \xCE\xBF\xCF\x82.",     // ΑΣ ΟΣ. -> ας ος.
       "\xCE\x91\xCE\xA3 \xCE\x9F\xCE\xA3."},
      {"\xE2\x84\xAA", "k", "\xE2\x84\xAA"},                                             // Kelvin sign
      {"a.\xE2\x84\xAAts", "a.kts", "A.\xE2\x84\xAATS"},
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},                               // ß -> SS
      {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84RGER"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
}

TEST(Text, UnicodeProperties) {
  EXPECT_TRUE(is_uppercase(U'A'));
  EXPECT_TRUE(is_uppercase(U'\u00C4'));
  EXPECT_TRUE(is_uppercase(U'\u2160'));  // ROMAN NUMERAL ONE: Other_Uppercase
  EXPECT_FALSE(is_uppercase(U'a'));
  EXPECT_FALSE(is_uppercase(U'1'));
  EXPECT_TRUE(is_lowercase(U'\u00DF'));
  EXPECT_FALSE(is_lowercase(U'_'));

  EXPECT_TRUE(is_alpha(U'\u00E9'));
  EXPECT_TRUE(is_alpha(U'\u4E2D'));
  // Letter numbers (Nl) count as alphanumeric below but not as alphabetic.
  EXPECT_FALSE(is_alpha(U'\u2160'));  // Nl: not alpha in Python
  EXPECT_FALSE(is_alpha(U'_'));
  EXPECT_TRUE(is_decimal(U'\u0663'));  // ARABIC-INDIC DIGIT THREE
  // Superscript two has a numeric value but is not Nd, so decimal_value gives -1 while is_alnum is
  // true.
  EXPECT_FALSE(is_decimal(U'\u00B2'));  // superscript two: a digit, not decimal
  EXPECT_EQ(decimal_value(U'7'), 7);
  EXPECT_EQ(decimal_value(U'\u0663'), 3);
  EXPECT_EQ(decimal_value(U'\uFF19'), 9);   // fullwidth nine
  EXPECT_EQ(decimal_value(U'\u00B2'), -1);
  EXPECT_EQ(decimal_value(U'a'), -1);
  EXPECT_TRUE(is_alnum(U'\u00B2'));
  EXPECT_TRUE(is_alnum(U'\u2160'));
  EXPECT_TRUE(is_alnum(U'7'));
  EXPECT_FALSE(is_alnum(U'-'));
  EXPECT_FALSE(is_alnum(U'\u0301'));  // combining mark
}

}  // namespace
}  // namespace quorvel::text
