// Heap growth for large documents: the heap grows at once, and what is
// allocated afterwards is ordinary memory.
#include "quorvel/common/heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quorvel::heap {
namespace {

TEST(Heap, ExpectedGrowthIsTakenInOneStepAndThenUsed) {
  if (!kGrowsHeap) GTEST_SKIP() << "needs glibc's own allocator";
  constexpr std::size_t kBytes = std::size_t(32) << 20;
  auto* const before = static_cast<char*>(sbrk(0));
  expect_growth(kBytes);
  auto* const after = static_cast<char*>(sbrk(0));
  EXPECT_GE(std::size_t(after - before), kBytes / 2);
  // Small allocations now come from that step without growing the heap again.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 1000; ++i) {
    blocks.emplace_back(new char[1000]);
    std::memset(blocks.back().get(), i & 0xff, 1000);
  }
  EXPECT_EQ(static_cast<char*>(sbrk(0)), after);
  EXPECT_EQ(blocks[999][999], char(999 & 0xff));
  end_growth();
  expect_growth(0);  // too small to matter: nothing happens
  EXPECT_EQ(static_cast<char*>(sbrk(0)), after);
}

}  // namespace
}  // namespace quorvel::heap
