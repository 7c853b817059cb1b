// Tests for the block list: read as one list whatever its blocks, and kept
// consistent when its blocks are edited.
#include "quorvel/scanweave/block_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quorvel::scanweave {
namespace {

std::vector<int> items(const BlockList<int>& list) { return std::vector<int>(list.begin(), list.end()); }

TEST(BlockListTest, ReadsAsOneListInBlockOrder) {
  struct Case {
    std::vector<std::vector<int>> blocks;  // appended in turn
    std::vector<int> pushed;               // then pushed one by one
    std::vector<int> expected;
  } cases[] = {
      {{}, {}, {}},
      {{{}, {}}, {}, {}},  // empty blocks add nothing
      {{{1, 2}, {}, {3}, {4, 5, 6}}, {}, {1, 2, 3, 4, 5, 6}},
      {{}, {7, 8}, {7, 8}},
      {{{1}, {2, 3}}, {4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    BlockList<int> list;
    for (std::vector<int> b : c.blocks) list.append(std::move(b));
    for (int i : c.pushed) list.push_back(i);
    EXPECT_EQ(items(list), c.expected);
    EXPECT_EQ(list.size(), c.expected.size());
    EXPECT_EQ(list.empty(), c.expected.empty());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(list[i], c.expected[i]);
    EXPECT_THROW((void)list[c.expected.size()], std::out_of_range);
    EXPECT_EQ(std::move(list).take_all(), c.expected);
  }
}

TEST(BlockListTest, ItemsChangeInPlaceAndEditedBlocksKeepTheCountRight) {
  BlockList<int> list;
  list.append({1, 2, 3});
  list.append({4});
  list.append({5, 6});
  for (int& i : list) i *= 10;
  list.block_items(1)[0] += 1;
  EXPECT_EQ(items(list), (std::vector<int>{10, 20, 30, 41, 50, 60}));

  // Emptying a block drops it; the others keep their order.
  list.edit_blocks([](std::vector<std::vector<int>>& blocks) {
    blocks[0].pop_back();
    blocks[1].clear();
  });
  EXPECT_EQ(items(list), (std::vector<int>{10, 20, 50, 60}));
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.block_count(), 2u);
  EXPECT_EQ(list.block(1).front(), 50);

  list = std::vector<int>{9};
  EXPECT_EQ(items(list), std::vector<int>{9});
  EXPECT_EQ(std::count(list.begin(), list.end(), 9), 1);
}

}  // namespace
}  // namespace quorvel::scanweave
