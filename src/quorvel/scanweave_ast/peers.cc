// Structural peer edges. Each stem is matched once against the 44 patterns
// into a bit mask, and only stems that match something are paired: a
// directory of thousands of generated files costs one pass, not millions
// of pattern matches, with the same edges in the same order.
#include "quorvel/scanweave_ast/peers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"

namespace quorvel::scanweave_ast {

namespace {

constexpr std::size_t kRows = std::size(PEER_PAIRS);
static_assert(2 * kRows <= 64, "masks hold one bit per pattern");

// Bit 2r is row r's x pattern, bit 2r+1 its y pattern.
std::uint64_t stem_mask(std::string_view stem) {
  static const auto patterns = [] {
    std::array<std::optional<regex::Regex>, 2 * kRows> out;
    for (std::size_t r = 0; r < kRows; ++r) {
      out[2 * r].emplace(PEER_PAIRS[r].x, regex::IGNORECASE);
      out[2 * r + 1].emplace(PEER_PAIRS[r].y, regex::IGNORECASE);
    }
    return out;
  }();
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    if (patterns[i]->match(stem)) mask |= std::uint64_t{1} << i;
  return mask;
}

bool pair_matches(std::uint64_t a, std::uint64_t b) {
  for (std::size_t r = 0; r < kRows; ++r) {
    const std::uint64_t x = std::uint64_t{1} << (2 * r), y = x << 1;
    if (((a & x) && (b & y)) || ((a & y) && (b & x))) return true;
  }
  return false;
}

// The last component without its suffix (the dot neither first nor last).
std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

struct Member {
  const std::string* id;
  std::uint64_t mask;
};

}  // namespace

std::vector<scanweave::Edge> structural_peer_edges(const std::vector<std::string>& file_ids) {
  std::vector<std::vector<Member>> dirs;  // directories in first-seen order
  std::unordered_map<std::string_view, std::size_t> dir_index;
  std::unordered_map<std::string, std::uint64_t> mask_of_stem;
  for (const std::string& fid : file_ids) {
    const std::size_t slash = fid.rfind('/');
    const std::string_view key = slash == std::string::npos ? std::string_view(".") : std::string_view(fid).substr(0, slash);
    const std::string_view name = slash == std::string::npos ? std::string_view(fid) : std::string_view(fid).substr(slash + 1);
    auto [it, fresh] = dir_index.try_emplace(key, dirs.size());
    if (fresh) dirs.emplace_back();
    std::string stem = text::to_lower(stem_of(name));
    auto found = mask_of_stem.find(stem);
    if (found == mask_of_stem.end()) {
      const std::uint64_t mask = stem_mask(stem);
      found = mask_of_stem.emplace(std::move(stem), mask).first;
    }
    // Stems that match no pattern can pair with nothing.
    if (found->second != 0) dirs[it->second].push_back({&fid, found->second});
  }
  std::vector<scanweave::Edge> out;
  for (const std::vector<Member>& members : dirs) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        if (!pair_matches(members[i].mask, members[j].mask)) continue;
        out.push_back({*members[i].id, *members[j].id, "structural_peer"});
        out.push_back({*members[j].id, *members[i].id, "structural_peer"});
      }
    }
  }
  return out;
}

}  // namespace quorvel::scanweave_ast
