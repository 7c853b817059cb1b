// Substring tests shared by the role and scoring rules, which are written
// as "the path contains one of these markers".
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quorvel::fer {

inline bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

template <std::size_t N>
bool contains_any(std::string_view s, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles) {
    if (contains(s, n)) return true;
  }
  return false;
}

inline bool contains_any(std::string_view s, std::span<const std::string_view> needles) {
  for (std::string_view n : needles) {
    if (contains(s, n)) return true;
  }
  return false;
}

}  // namespace quorvel::fer
