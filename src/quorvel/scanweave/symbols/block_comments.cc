// Block-comment removal with a position map back to the file.
#include "quorvel/scanweave/symbols/block_comments.h"

#include <algorithm>

namespace quorvel::scanweave {

CommentFreeText::CommentFreeText(std::string_view content) {
  // Written as two finds rather than a lazy DOTALL pattern: the leftmost
  // "/*" that has a later "*/" is the first "/*" at all, so when the first
  // one is unclosed no later one can close either.
  std::size_t from = 0;
  std::size_t removed = 0;
  text_.reserve(content.size());
  while (true) {
    std::size_t open = content.find("/*", from);
    if (open == std::string_view::npos) break;
    std::size_t close = content.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    text_.append(content.substr(from, open - from));
    removed += close + 2 - open;
    cuts_.push_back({text_.size(), removed});
    from = close + 2;
  }
  text_.append(content.substr(from));
}

std::size_t CommentFreeText::file_pos(std::size_t pos) const {
  auto it = std::upper_bound(cuts_.begin(), cuts_.end(), pos,
                             [](std::size_t p, const Cut& c) { return p < c.text_pos; });
  if (it == cuts_.begin()) return pos;
  return pos + std::prev(it)->removed;
}

}  // namespace quorvel::scanweave
