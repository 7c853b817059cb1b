// The text index at the sizes where its table doubles, filled from empty
// and from a table sized for what comes: it holds what was put in, keeps
// the first number of a text, and never fills, so that the look-up of a
// text it does not hold ends.
#include "quorvel/revertward/text_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::revertward {
namespace {

TEST(TextIndex, HoldsWhatWasPutInAndNeverFills) {
  for (const bool sized : {true, false}) {
    for (const std::size_t n : {1, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 128, 1000}) {
      std::vector<std::string> texts;
      for (std::size_t i = 0; i < n; ++i) texts.push_back("src/f" + std::to_string(i) + ".ts");
      const auto text_of = [&texts](std::size_t k) { return std::string_view(texts[k]); };
      TextIndex index(sized ? n : 0);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(index.insert(texts[i], i, text_of), std::make_pair(i, true)) << n;
        // Checked before any look-up, which would not end in a full table.
        ASSERT_LE(index.size() * 4, index.capacity() * 3) << n << (sized ? " sized" : " grown");
      }
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(index.find(texts[i], text_of), i) << n;
        EXPECT_EQ(index.insert(texts[i], n, text_of), std::make_pair(i, false)) << n;
      }
      EXPECT_EQ(index.size(), n);
      EXPECT_EQ(index.find("src/other.ts", text_of), TextIndex::kNone) << n;
    }
  }
  EXPECT_EQ(TextIndex().find("x", [](std::size_t) { return std::string_view(); }), TextIndex::kNone);
}

// The same for the set known by hashes: what was put in is held, grown
// from empty or sized at once, and a look-up of anything else ends.
TEST(TextFingerprints, HoldsWhatWasPutInAndNeverFills) {
  for (const bool sized : {true, false}) {
    for (const std::size_t n : {1, 11, 12, 13, 24, 25, 1000}) {
      TextFingerprints set(sized ? n : 0);
      for (std::size_t i = 0; i < n; ++i) {
        set.insert("src/f" + std::to_string(i) + ".ts");
        set.insert("src/f" + std::to_string(i / 2) + ".ts");
        ASSERT_LE(set.size() * 4, set.capacity() * 3) << n << (sized ? " sized" : " grown");
      }
      EXPECT_EQ(set.size(), n);
      for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(set.contains("src/f" + std::to_string(i) + ".ts")) << i;
      EXPECT_FALSE(set.contains("src/other.ts")) << n;
    }
  }
  EXPECT_FALSE(TextFingerprints().contains("x"));
}

}  // namespace
}  // namespace quorvel::revertward
