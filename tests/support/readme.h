// The README as tests read it, so that the lists it gives a user (what a
// scan leaves out, say) are checked against the constants they come from
// and cannot drift from them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/testing.h"

namespace quorvel::testing {

// README.md of the source tree.
inline std::string readme_text() {
  return read_file(std::filesystem::path(QUORVEL_SOURCE_DIR) / "README.md");
}

// The items of one README list item: the first line "- LEAD..." after the
// first occurrence of `after`, read from the end of LEAD through its
// continuation lines; the texts in backquotes up to the first ".", ";" or
// "(" outside backquotes, sorted. Empty when there is no such item.
inline std::vector<std::string> readme_list_items(const std::string& readme, std::string_view after,
                                                  std::string_view lead) {
  const std::size_t from = readme.find(after);
  if (from == std::string::npos) return {};
  const std::size_t at = readme.find("\n- " + std::string(lead), from);
  if (at == std::string::npos) return {};
  // The item ends where a line does not continue it (indented by two).
  const std::size_t begin = at + 3 + lead.size();
  std::size_t end = begin;
  do {
    end = readme.find('\n', end + 1);
  } while (end != std::string::npos && readme.compare(end + 1, 2, "  ") == 0);
  const std::string_view item =
      std::string_view(readme).substr(begin, end == std::string::npos ? end : end - begin);
  std::vector<std::string> out;
  bool quoted = false;
  std::string current;
  for (const char c : item) {
    if (c == '`') {
      if (quoted) out.push_back(current);
      current.clear();
      quoted = !quoted;
    } else if (quoted) {
      current += c;
    } else if (c == '.' || c == ';' || c == '(') {
      break;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A whole number as the README writes it: 300000 as "300,000".
inline std::string readme_number(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

}  // namespace quorvel::testing
