// The listings' walk against resolution itself, in a scratch tree with
// links, absent parts, files and "..": where the listings answer, they
// give resolution's answer, and they answer for every path without a link.
#include "quorvel/revertward/listed_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <random>
#include <string>
#include <thread>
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

// A directory read whole answers for a name as a look-up of it would: a
// name longer than the file system allows is no absent file (its look-up
// fails), so the paths through it are left to resolution either way.
TEST_F(ListedTreeTest, ANameReadWholeOrLookedUpGetsTheSameAnswer) {
  const std::string dir = (t() / "src").string();
  const std::string too_long(300, 'a'), longest(255, 'b');
  const std::string rows[] = {
      too_long, too_long + "/x", "missing/" + too_long, longest, longest + "/x", "app.ts", "lib/u.ts", "new.ts",
  };
  ListedTree looked_up({ListedTree::kBudgetBytes, ListedTree::kMaxEntries, ~std::size_t(0)});
  ListedTree listed({ListedTree::kBudgetBytes, ListedTree::kMaxEntries, 1});
  ASSERT_TRUE(listed.plain_view(dir, "missing"));  // src holds a name: the next one reads it whole
  for (const std::string& rest : rows) {
    bool dir_a = false, dir_b = false;
    const std::optional<std::string_view> a = looked_up.plain_view(dir, rest, &dir_a);
    const std::optional<std::string> want = a ? std::optional<std::string>(*a) : std::nullopt;
    const std::optional<std::string_view> b = listed.plain_view(dir, rest, &dir_b);
    ASSERT_EQ(b ? std::optional<std::string>(*b) : std::nullopt, want) << rest.substr(0, 12);
    EXPECT_EQ(dir_a, dir_b) << rest.substr(0, 12);
    if (want) {
      EXPECT_EQ(*want, paths::resolve(dir + "/" + rest).native()) << rest.substr(0, 12);
    }
  }
  EXPECT_FALSE(listed.plain_view(dir, too_long));
  EXPECT_EQ(looked_up.directories_read(), 0U);
  EXPECT_EQ(listed.directories_read(), 1U);
  // The listing still answers for every name the file system allows, with
  // no look-up of its own.
  const std::size_t before = listed.names_looked_up();
  EXPECT_EQ(listed.plain_view(dir, std::string(255, 'c')), dir + "/" + std::string(255, 'c'));
  EXPECT_EQ(listed.names_looked_up(), before);
}

// A listing cut short (past its entry count or its byte budget) keeps the
// entries it read, but a name it did not reach is not known to be absent:
// a link among the unread entries is still followed, and the directory
// keeps its look-ups.
TEST_F(ListedTreeTest, AListingCutShortKnowsNoNameAbsent) {
  const fs::path links = t() / "links";
  fs::create_directories(links);
  for (int i = 0; i < 200; ++i) {
    fs::create_directory_symlink("../src", links / ("link" + std::string(100, 'x') + std::to_string(i)));
  }
  const std::string dir = links.string();
  const ListedTree::Limits limits[] = {
      {ListedTree::kBudgetBytes, 4, 1},          // a few entries
      {4096, ListedTree::kMaxEntries, 1},        // a few kilobytes
  };
  for (const ListedTree::Limits& l : limits) {
    ListedTree tree(l);
    const bool by_count = l.max_entries < ListedTree::kMaxEntries;
    // The first name is looked up; the next reads the directory, cut short.
    EXPECT_EQ(tree.plain_view(dir, "none"), dir + "/none") << by_count;
    int taken_as_absent = 0;
    for (int i = 0; i < 200; ++i) {
      taken_as_absent += tree.plain_view(dir, "link" + std::string(100, 'x') + std::to_string(i) + "/app.ts") ? 1 : 0;
    }
    EXPECT_EQ(taken_as_absent, 0) << by_count;
    EXPECT_EQ(tree.directories_read(), 1U) << by_count;
    // Past the entry count, a name not read is still looked up; past the
    // budget, it is left to resolution.
    const std::optional<std::string_view> other = tree.plain_view(dir, "other");
    if (by_count) {
      EXPECT_EQ(other, dir + "/other");
    } else {
      EXPECT_EQ(other, std::nullopt);
    }
  }
}

// A directory whose listing does not hold every name a look-up in it finds
// is never read whole: /proc lists each process, yet a look-up also finds
// each of its threads, whose "root" is a link.
TEST(ListedTreeOfProc, AThreadFoundButNotListedIsStillFollowed) {
  if (!fs::is_symlink("/proc/self")) GTEST_SKIP() << "no /proc";
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(::gettid());
    done.get_future().wait();
  });
  const std::string name = std::to_string(tid.get_future().get());
  ListedTree tree({ListedTree::kBudgetBytes, ListedTree::kMaxEntries, 1});
  EXPECT_EQ(tree.plain_view("/proc", "none"), "/proc/none");
  const bool plain = tree.plain_view("/proc", name + "/root/x").has_value();
  done.set_value();
  thread.join();
  EXPECT_FALSE(plain) << "/proc/" << name << "/root/x";
}

}  // namespace
}  // namespace quorvel::revertward
