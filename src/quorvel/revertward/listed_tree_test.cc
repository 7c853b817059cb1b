// The listings' walk against resolution itself, in a scratch tree with
// links, absent parts, files and "..": where the listings answer, they
// give resolution's answer, and they answer for every path without a link.
#include "quorvel/revertward/listed_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

class ListedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(t() / "src/app.ts", "");
    write_file(t() / "src/lib/u.ts", "");
    fs::create_directory_symlink("src", t() / "link");
    fs::create_symlink("src/app.ts", t() / "alias");
    fs::create_symlink("nowhere", t() / "dangling");
    fs::create_symlink("loop", t() / "loop");
  }
  const fs::path& t() const { return tmp_.path(); }
  TempDir tmp_;
};

TEST_F(ListedTreeTest, AnswersAsResolutionDoesWhereNoLinkLiesOnTheWay) {
  struct Case {
    const char* path;  // below the scratch tree
    bool plain;        // no link on the way
    bool directory;
  };
  const Case cases[] = {
      {"src/app.ts", true, false},     {"src//./lib/", true, true},      {"src/lib/../app.ts", true, false},
      {"missing/x/../../src", true, true}, {"src/app.ts/x", true, false}, {"src/app.ts/..", true, true},
      {"..", true, true},              {"src/new.ts", true, false},      {"link/app.ts", false, false},
      {"alias", false, false},         {"dangling/x", false, false},     {"missing/../link", false, false},
      {"loop/x", false, false},        {"src/../alias/..", false, false},
  };
  ListedTree tree;
  for (const Case& c : cases) {
    const std::string p = t().string() + "/" + c.path;
    bool directory = !c.directory;
    const std::optional<std::string_view> got = tree.plain_view(p, &directory);
    ASSERT_EQ(got.has_value(), c.plain) << c.path;
    if (!got) continue;
    EXPECT_EQ(*got, paths::resolve(p).native()) << c.path;
    EXPECT_EQ(directory, c.directory) << c.path;
    // The same in two parts, as a root and a key.
    EXPECT_EQ(tree.plain_path(t().string() + "/" + c.path), std::string(*got)) << c.path;
    EXPECT_EQ(tree.plain_view(t().string(), c.path), got) << c.path;
  }
  EXPECT_EQ(tree.plain_path("/"), "/");
  EXPECT_EQ(tree.plain_path("//"), "/");
}

TEST_F(ListedTreeTest, RandomPathsAgreeWithResolution) {
  const char* const parts[] = {"src", "lib", "app.ts", "u.ts", "link", "alias", "dangling", "missing", "..", ".", ""};
  std::mt19937 rng(11);
  ListedTree tree;
  int plain = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string p = t().string();
    for (int n = 1 + int(rng() % 5); n > 0; --n) p += "/" + std::string(parts[rng() % std::size(parts)]);
    const std::optional<std::string> got = tree.plain_path(p);
    if (!got) continue;
    ++plain;
    ASSERT_EQ(*got, paths::resolve(p).native()) << p;
  }
  EXPECT_GT(plain, 1000);
}

// Many paths in one directory cost one listing of it, not a look-up each;
// a directory only one name of them passes through (the project's
// ancestors, which may hold a million entries) is never read whole.
TEST_F(ListedTreeTest, ReadsWholeOnlyTheDirectoriesManyNamesAreLookedUpIn) {
  ListedTree tree;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(tree.plain_view(t().string(), "src/lib/new" + std::to_string(i) + ".ts"));
  }
  std::size_t depth = 0;
  for (const auto& part : t()) depth += part != "/";
  EXPECT_EQ(tree.directories_read(), 1U);  // src/lib
  // One name in "/", in each of the scratch tree's ancestors and in src,
  // then the names in src/lib until it is read.
  EXPECT_EQ(tree.names_looked_up(), depth + 2 + ListedTree::kListAfter);
}

}  // namespace
}  // namespace quorvel::revertward
