// Tests for the MD5 helpers against the published test vectors.
#include "quorvel/common/md5.h"

#include <gtest/gtest.h>

namespace quorvel::md5 {
namespace {

TEST(Md5, MatchesKnownDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const auto& [in, digest] : cases) EXPECT_EQ(hex(in), digest);
}

TEST(Md5, ShortHexIsTheFirstEightDigits) {
  EXPECT_EQ(short_hex(""), "d41d8cd9");
  EXPECT_EQ(short_hex("abc"), "90015098");
}

}  // namespace
}  // namespace quorvel::md5
