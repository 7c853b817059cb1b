// Lone surrogates kept in the hook's texts: the file names they give and
// how they are shown.
#include "quorvel/revertward/texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace quorvel::revertward {
namespace {

using namespace std::string_literals;

// U+D800, U+DC00, U+DC80, U+DCFF and U+DFFF as the readers keep them.
const std::string kD800 = "\xED\xA0\x80";
const std::string kDC00 = "\xED\xB0\x80";
const std::string kDC80 = "\xED\xB2\x80";
const std::string kDCFF = "\xED\xB3\xBF";
const std::string kDFFF = "\xED\xBF\xBF";

TEST(FileName, ALowSurrogateNamesTheByteItEscapesAndAnyOtherNamesNoFile) {
  const struct {
    std::string text;
    std::optional<std::string> name;  // nullopt: the text is its own name
  } cases[] = {
      {"src/a.py", std::nullopt},
      {"src/\xED\x95\x9C.py", std::nullopt},  // a Hangul syllable begins with ED too
      {"src/\xED\xA0", std::nullopt},          // not a whole surrogate
      {"\xED\xA0x", std::nullopt},
      {"\xEF\xBF\xBD", std::nullopt},          // U+FFFD is a character of its own
      {"src/" + kDC80 + ".py", "src/\x80.py"},
      {kDC80 + kDCFF + "/" + kDC80, "\x80\xFF/\x80"},
      {"\xED\xB3\x80", "\xC0"},
      {"src/" + kD800 + ".py", "src/" + kD800 + "\0.py"s},
      {kDC00, kDC00 + "\0"s},
      {kDFFF, kDFFF + "\0"s},
      {kDC80 + kD800, kDC80 + "\0"s + kD800 + "\0"s},  // one that names no byte: none is read as a byte
      {"a\0"s + kDC80, "a\0"s + kDC80 + "\0"s},       // nor beside a NUL
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    const bool differs = file_name(c.text, out);
    EXPECT_EQ(differs ? std::optional<std::string>(out) : std::nullopt, c.name) << c.text;
    // A name holds a NUL exactly when its text names no file.
    const std::string& name = c.name ? *c.name : c.text;
    EXPECT_EQ(names_no_file(c.text), name.find('\0') != std::string::npos) << c.text;
  }
  EXPECT_TRUE(names_no_file("a\0b"s));  // a NUL alone, no surrogate
}

// Texts that name no file keep distinct names, apart from every name of a
// file (which holds no NUL): escapes of bytes that spell a surrogate, or a
// NUL beside them, do not make another text's name.
TEST(FileName, NamesOfTextsThatNameNoFileStayDistinct) {
  const std::string escaped_d800 = "\xED\xB3\xAD\xED\xB2\xA0\xED\xB2\x80";  // \udced\udca0\udc80: the bytes ED A0 80
  const std::string texts[] = {
      kD800, "\0"s + kD800, kD800 + "\0"s, escaped_d800, "\0"s + escaped_d800, escaped_d800 + "\0"s,
      kD800 + kDC80, kD800 + "\x80", "\0"s, "\0\0"s, kDC00, kDC00 + "\0"s,
  };
  std::set<std::string> names;
  for (const std::string& t : texts) {
    std::string out;
    const std::string name = file_name(t, out) ? out : t;
    EXPECT_TRUE(names.insert(name).second) << t;
  }
  std::string out;
  ASSERT_TRUE(file_name(escaped_d800, out));
  EXPECT_EQ(out, "\xED\xA0\x80");  // names the file whose name holds those bytes
}

TEST(Shown, EachLoneSurrogateIsUFFFDOfTheSameLength) {
  std::string room;
  EXPECT_EQ(shown("src/a.py", room), "src/a.py");
  EXPECT_EQ(shown("\xED\x95\x9C", room), "\xED\x95\x9C");
  const std::string text = "rm -rf " + kD800 + kDC80 + "/x\n" + kDFFF;
  const std::string want = "rm -rf \xEF\xBF\xBD\xEF\xBF\xBD/x\n\xEF\xBF\xBD";
  EXPECT_EQ(shown(text, room), want);
  std::string in_place = text;
  show_in_place(in_place);
  EXPECT_EQ(in_place, want);
}

}  // namespace
}  // namespace quorvel::revertward
