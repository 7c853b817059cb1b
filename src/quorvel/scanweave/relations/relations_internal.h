// Helpers shared by the relation, keyword and summary rules, exposed for
// their tests.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave {

inline bool contains(std::span<const std::string_view> list, std::string_view w) {
  for (std::string_view item : list)
    if (item == w) return true;
  return false;
}

// The first capture group of `m` that took part; empty when none did.
inline std::string_view first_taking_part(const regex::Match& m) {
  for (int g = 1; g <= m.group_count(); ++g)
    if (m.matched(g)) return m.group(g);
  return {};
}

// Path-like mentions that hold a "/", in text order (views into `text`).
std::vector<std::string_view> path_mentions(std::string_view text);

}  // namespace quorvel::scanweave
