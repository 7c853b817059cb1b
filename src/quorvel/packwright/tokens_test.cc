/*
 * Checks estimate_tokens on a table of texts, counting code points and not bytes: the six-byte
 * accented text is three code points and gives (5 × 3 + 15) / 16 = 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {
namespace {

TEST(EstimateTokens, CodePointsOverThreePointTwoRoundedUp) {
  const struct {
    std::string text;
    long long tokens;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"abc", 1},
      {"abcd", 2},
      {std::string(16, 'x'), 5},  // an exact multiple stays
      {std::string(17, 'x'), 6},
      {std::string(100, 'x'), 32},
      {std::string(3200, 'x'), 1000},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 1},  // three accented letters, six bytes
      {"\n", 1},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2},  // astral
  };
  // On a failure each case prints its byte length rather than relying on the text itself, which
  // may not print readably.
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_tokens(c.text), c.tokens) << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace quorvel::packwright
