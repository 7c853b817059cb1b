// The display form, value kind by kind, and the one place where the
// programs' escaping differs.
#include "quorvel/common/display.h"

#include <gtest/gtest.h>

namespace quorvel::display {
namespace {

TEST(Display, EachKindOfValue) {
  struct Case {
    const char* json;
    const char* shown;
  };
  const Case cases[] = {
      {R"("as it is\n")", "as it is\n"},  // top-level text is never quoted
      {"null", "None"},
      {"true", "True"},
      {"-12", "-12"},
      {"41.0", "41.0"},
      {"1e-05", "1e-05"},
      {R"(["a", 1, null, false, [], {}])", "['a', 1, None, False, [], {}]"},
      {R"({"k": "v", "it's": {"n": 2.5}})", R"({'k': 'v', "it's": {'n': 2.5}})"},
      {R"(["it's \"q\"", "back\\slash", "a\tb\r\n"])",
       R"(['it\'s "q"', 'back\\slash', 'a\tb\r\n'])"},
      {R"(["caf\u00e9"])", "['caf\xc3\xa9']"},
  };
  for (const Case& c : cases) {
    for (Controls controls : {Controls::Raw, Controls::Escaped}) {
      EXPECT_EQ(display(json::parse(c.json), controls), c.shown) << c.json;
    }
  }
}

TEST(Display, OtherControlCharactersInQuotedTextByPolicy) {
  const json::Value v = json::parse(R"(["\u0001\u001b\u007f\u0085x", {"\u0007": 1}])");
  EXPECT_EQ(display(v, Controls::Raw), "['\x01\x1b\x7f\xc2\x85x', {'\x07': 1}]");
  EXPECT_EQ(display(v, Controls::Escaped), R"(['\x01\x1b\x7f\x85x', {'\x07': 1}])");
  // Outside a list or map, text stands unchanged under both.
  EXPECT_EQ(display(json::parse(R"("\u0001")"), Controls::Escaped), "\x01");
}

}  // namespace
}  // namespace quorvel::display
