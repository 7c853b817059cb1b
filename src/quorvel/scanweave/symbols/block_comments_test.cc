// Block-comment removal: what is removed, what stays, and the way back from
// a position in the comment-free text to the file.
#include "quorvel/scanweave/symbols/block_comments.h"

#include <gtest/gtest.h>

namespace quorvel::scanweave {
namespace {

TEST(CommentFreeText, RemovesNearestClosedCommentsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"a /* x */ b", "a  b"},
      {"a/**/b/* y\n z */c", "abc"},
      {"a /* x /* y */ b */", "a  b */"},  // no nesting
      {"a /*/ b", "a /*/ b"},              // "/*/" does not close itself
      {"a /* open", "a /* open"},          // unclosed stays
      {"a /* x */ b /* open", "a  b /* open"},
      {"// line /* not */ kept", "// line  kept"},  // line comments are not understood
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CommentFreeText(in).text(), want) << in;
}

TEST(CommentFreeText, MapsPositionsBackToTheFile) {
  const std::string file = "ab/* 12 */cd/*3*/\nef";
  const CommentFreeText t(file);
  ASSERT_EQ(t.text(), "abcd\nef");
  const std::size_t expect[] = {0, 1, 10, 11, 17, 18, 19};
  for (std::size_t i = 0; i < t.text().size(); ++i) {
    EXPECT_EQ(t.file_pos(i), expect[i]) << i;
    EXPECT_EQ(file[t.file_pos(i)], t.text()[i]) << i;
  }
  // The end of the text maps to the end of the file.
  EXPECT_EQ(t.file_pos(t.text().size()), file.size());
}

}  // namespace
}  // namespace quorvel::scanweave
