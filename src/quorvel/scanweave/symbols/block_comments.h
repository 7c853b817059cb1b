// Block-comment removal for the extractors that search comment-free text
// (Java family, Dart), with the way back from a position in that text to the
// position in the file, so that line numbers stay those of the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::scanweave {

class CommentFreeText {
 public:
  // Removes every "/* ... */" (nearest "*/", no nesting; an unclosed "/*"
  // stays). Strings and line comments are not understood.
  explicit CommentFreeText(std::string_view content);

  std::string_view text() const { return text_; }
  // Byte position in the file of the character at byte `pos` of text(); a
  // comment removed right before that character counts as before it.
  std::size_t file_pos(std::size_t pos) const;

 private:
  struct Cut {
    std::size_t text_pos;  // where the comment stood in text()
    std::size_t removed;   // bytes removed up to and including this comment
  };
  std::string text_;
  std::vector<Cut> cuts_;
};

}  // namespace quorvel::scanweave
