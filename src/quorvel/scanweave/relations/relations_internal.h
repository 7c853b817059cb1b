// Helpers shared by the relation, keyword and summary rules, exposed for
// their tests.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace quorvel::scanweave {

// Control words that the function-head patterns capture as names.
inline constexpr std::string_view kDartSkip[] = {"if", "for", "while", "switch", "return", "catch"};
inline constexpr std::string_view kCSkip[] = {"if", "for", "while", "switch", "return", "sizeof", "catch"};

inline bool contains(std::span<const std::string_view> list, std::string_view w) {
  for (std::string_view item : list)
    if (item == w) return true;
  return false;
}

// Path-like mentions that hold a "/", in text order (views into `text`).
std::vector<std::string_view> path_mentions(std::string_view text);

}  // namespace quorvel::scanweave
#include "quorvel/scanweave/graph.h"
