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

// With a resolve cache the listings follow links themselves, each once,
// and give resolution's answer for every path whose links do not loop;
// walked only as far as a cap, a path is its leading components, told to
// be longer, however long its absent part or its names are (only what
// exists is kept past the cap).
TEST_F(ListedTreeTest, FollowsLinksOnceAndKeepsNoMoreThanTheCap) {
  std::vector<std::string> words = {"src", "lib", "app.ts", "link", "alias", "dangling", "missing", "..", "."};
  words.push_back(std::string(300, 'n'));  // a name too long to look up
  std::mt19937 rng(7);
  paths::ResolveCache cache;
  ListedTree tree(&cache);
  int followed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string rest;
    for (int n = 1 + int(rng() % 6); n > 0; --n) rest += words[rng() % words.size()] + "/";
    std::string want;
    try {
      want = paths::resolve(t().string() + "/" + rest).native();
    } catch (const std::exception&) {
      continue;  // a loop: the listings answer nothing
    }
    bool longer = true;
    const std::optional<std::string_view> whole = tree.walked_view(t().string(), rest, std::string::npos, &longer);
    if (!whole) continue;
    followed += rest.find("link") != std::string::npos || rest.find("alias") != std::string::npos;
    ASSERT_EQ(*whole, want) << rest;
    ASSERT_FALSE(longer);
    const std::size_t cap = t().string().size() + rng() % 40;
    const std::optional<std::string_view> part = tree.walked_view(t().string(), rest, cap, &longer);
    ASSERT_TRUE(part) << rest;
    if (want.size() <= cap || !longer) {
      ASSERT_EQ(*part, want) << rest << " cap " << cap;
      ASSERT_FALSE(longer);
    } else {
      ASSERT_GT(want.size(), cap) << rest;
      ASSERT_EQ(want.compare(0, part->size() + 1, std::string(*part) + "/"), 0) << rest << " cap " << cap;
    }
  }
  EXPECT_GT(followed, 500);
  // Each link once (link, alias, dangling, and any the system's own
  // directories hold on the way up through "..").
  EXPECT_EQ(cache.expansions, cache.expanded.size());
  EXPECT_GE(cache.expansions, 3u);
  bool loops = false;
  EXPECT_FALSE(tree.walked_view(t().string(), "src/../loop/x", std::string::npos, &loops));
  // Half a million absent components, some stepped back out of: the text
  // kept is the cap's, and the ".."s after it still count.
  std::string deep = "missing";
  for (int i = 0; i < 500000; ++i) deep += "/a";
  bool longer = false;
  std::optional<std::string_view> got = tree.walked_view(t().string(), deep + "/../a", 100, &longer);
  ASSERT_TRUE(got);
  EXPECT_TRUE(longer);
  EXPECT_LE(got->size(), 100u);
  for (int i = 0; i <= 500000; ++i) deep += "/..";
  got = tree.walked_view(t().string(), deep + "/link/app.ts", 100, &longer);
  ASSERT_TRUE(got);
  EXPECT_FALSE(longer);
  EXPECT_EQ(*got, (t() / "src/app.ts").native());
  // A link that leads far below an absent name, walked with a cap and
  // then without: each walk keeps what its own cap asks.
  fs::create_symlink("missing/" + std::string(200, 'f'), t() / "far");
  got = tree.walked_view(t().string(), "far/x", 100, &longer);
  ASSERT_TRUE(got);
  EXPECT_TRUE(longer);
  got = tree.walked_view(t().string(), "far/y", std::string::npos, &longer);
  ASSERT_TRUE(got);
  EXPECT_FALSE(longer);
  EXPECT_EQ(*got, paths::resolve(t() / "far/y").native());
}

// Past its budget the tree looks nothing more up, and a name it has not
// looked up may be a link: the walk then answers nothing rather than take
// the name as written.
TEST_F(ListedTreeTest, PastItsBudgetANameNotLookedUpIsNotTakenAsWritten) {
  ListedTree tree;
  tree.set_budget_bytes_for_testing(1);
  bool longer = false;
  for (const char* rest : {"src/app.ts", "link/app.ts", "alias", "src/../link/lib/u.ts"}) {
    const std::optional<std::string_view> got = tree.walked_view(t().string(), rest, std::string::npos, &longer);
    if (got) {
      EXPECT_EQ(*got, paths::resolve(t() / rest).native()) << rest;
    }
  }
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
