// The tree of a call's paths against resolution itself: random small trees
// with links (chains, loops, dangling, absolute), files on the way, absent
// names and "..", walked in every order; then what it costs, counted.
#include "quorvel/revertward/path_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <future>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/key_paths_internal.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

// What resolution without any record gives, or "error".
std::string plain(const std::string& text, paths::Entry* entry) {
  try {
    return paths::resolve_text(text, entry);
  } catch (const std::exception&) {
    return "error";
  }
}

std::string through(PathTree& tree, const std::string& text, paths::Entry* entry) {
  try {
    return tree.resolve(text, entry);
  } catch (const std::exception&) {
    return "error";
  }
}

// A random tree of directories, files and links under `root`, and texts
// that walk it: names that exist, are absent or are files, "..", ".", and
// links of every kind.
struct RandomTree {
  std::vector<std::string> names;
  RandomTree(const fs::path& root, std::mt19937& rng) {
    const char* pool[] = {"a", "b", "c", "f", "l", "m", "n"};
    std::vector<std::string> dirs = {""};
    for (int i = 0; i < 30; ++i) {
      const std::string parent = dirs[rng() % dirs.size()];
      const std::string name = (parent.empty() ? "" : parent + "/") + pool[rng() % std::size(pool)];
      const fs::path p = root / name;
      std::error_code ec;
      if (fs::exists(fs::symlink_status(p, ec)) || !fs::is_directory(p.parent_path(), ec)) continue;
      switch (rng() % 5) {
        case 0:
        case 1:
          fs::create_directory(p, ec);
          dirs.push_back(name);
          break;
        case 2: write_file(p, ""); break;
        case 3:
        case 4: {
          // A link: to a sibling, back up, to itself, absolute, dangling.
          const std::string targets[] = {pool[rng() % std::size(pool)],
                                         std::string("../") + pool[rng() % std::size(pool)],
                                         ".",
                                         "..",
                                         (root / dirs[rng() % dirs.size()]).string(),
                                         std::string(pool[rng() % std::size(pool)]) + "/" + pool[rng() % std::size(pool)],
                                         "missing/x/../..",
                                         p.filename().string()};
          fs::create_symlink(targets[rng() % std::size(targets)], p, ec);
          break;
        }
      }
    }
    names = {"a", "b", "c", "f", "l", "m", "n", "..", ".", "", "zz"};
  }
  std::string text(std::mt19937& rng) const {
    std::string t;
    for (std::size_t n = 1 + rng() % 6; n > 0; --n) t += (t.empty() ? "" : "/") + names[rng() % names.size()];
    return t;
  }
};

TEST(PathTree, RandomTreesWalkAsResolutionDoes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 80; ++round) {
    TempDir tmp;
    const fs::path root = tmp.path() / "r";
    fs::create_directory(root);
    const RandomTree random(root, rng);
    InDir in(root);
    // A small budget in some rounds: past it the answers stay resolution's.
    const std::size_t budget = round % 3 == 0 ? 3000 + 400 * (round % 4) : PathTree::kBudgetBytes;
    PathTree tree({budget, PathTree::kMaxEntries, round % 2 == 0 ? std::size_t{2} : PathTree::kListAfter});
    for (int i = 0; i < 200; ++i) {
      std::string text = random.text(rng);
      if (rng() % 3 == 0) text = root.string() + "/" + text;
      SCOPED_TRACE(std::to_string(round) + " " + text);
      paths::Entry want_entry = paths::Entry::Unknown, got_entry = paths::Entry::Directory;
      const std::string want = plain(text, &want_entry);
      ASSERT_EQ(through(tree, text, &got_entry), want);
      if (want != "error") {
        ASSERT_EQ(got_entry, want_entry);
      }
    }
    if (budget < PathTree::kBudgetBytes) {
      EXPECT_LE(tree.held_bytes(), budget);
    }
  }
}

// Paths as long as the system refuses, and names longer than a file system
// allows: taken as written below them, with what stat would tell.
TEST(PathTree, OverLongPathsAndNamesAnswerAsTheSystemDoes) {
  TempDir tmp;
  const std::string root = tmp.path().string();
  std::string deep = root;
  while (deep.size() < PATH_MAX - 300) {
    deep += "/" + std::string(200, 'd');
    fs::create_directory(deep);
  }
  fs::create_symlink(deep, root + "/deep");
  const std::string texts[] = {
      deep + "/" + std::string(250, 'x'),  // the whole path past the limit
      deep + "/" + std::string(250, 'x') + "/..",
      root + "/deep/" + std::string(300, 'y'),
      root + "/" + std::string(300, 'n') + "/../deep",
      root + "/deep/" + std::string(90, 'z') + "/" + std::string(90, 'z'),
      root + "/deep/../deep/..",
      root + "/" + std::string(300, 'n'),  // a name longer than the file system allows
      root + "/" + std::string(300, 'n') + "/x",
  };
  // Below an absent name, a path exactly as long as the system refuses,
  // and one byte shorter.
  std::vector<std::string> rows(std::begin(texts), std::end(texts));
  for (const std::size_t size : {std::size_t{PATH_MAX}, std::size_t{PATH_MAX} - 1}) {
    std::string p = root + "/absent";
    while (p.size() + 201 < size) p += "/" + std::string(199, 'a');
    rows.push_back(p + "/" + std::string(size - p.size() - 1, 'e'));
  }
  PathTree tree;
  for (const std::string& text : rows) {
    paths::Entry want_entry = paths::Entry::Directory, got_entry = paths::Entry::NotDirectory;
    const std::string want = plain(text, &want_entry);
    EXPECT_EQ(through(tree, text, &got_entry), want) << text.size();
    EXPECT_EQ(got_entry, want_entry) << text.size();
  }
}


// Below a component that is absent or no directory nothing is looked up
// or kept until a ".." steps back out; "/name" is a name in "/", whatever
// the working directory holds under that name.
TEST(PathTree, KeepsNothingBelowAnAbsentName) {
  TempDir tmp;
  write_file(tmp.path() / "real/sub/file", "");
  fs::create_directory_symlink("real", tmp.path() / "link");
  InDir in(tmp.path());
  PathTree tree;
  std::string deep = "missing";
  for (int i = 0; i < 5000; ++i) deep += "/a";
  const std::size_t before = tree.held_bytes();
  const std::size_t looked = tree.names_looked_up();
  paths::Entry entry = paths::Entry::Directory;
  EXPECT_EQ(tree.resolve(deep + "/x", &entry), plain(deep + "/x", nullptr));
  EXPECT_EQ(entry, paths::Entry::Unknown);  // longer than the system takes
  EXPECT_LE(tree.names_looked_up() - looked, 16u);  // the working directory's names and "missing"
  EXPECT_LE(tree.held_bytes() - before, 4096u);
  for (int i = 0; i <= 5000; ++i) deep += "/..";
  EXPECT_EQ(tree.resolve(deep + "/link/sub/file"), (tmp.path() / "real/sub/file").string());
  for (const char* name : {"link", "real", "missing"}) {
    const std::string absolute = std::string("/") + name;
    paths::Entry a = paths::Entry::Unknown, b = paths::Entry::Directory;
    EXPECT_EQ(tree.resolve(absolute, &a), plain(absolute, &b)) << absolute;
    EXPECT_EQ(a, b) << absolute;
  }
}

// The budget bounds the memory the tree holds, not only its count of it:
// 50,000 names of 256 bytes (12.8 MB of names alone) through a tree of
// 4 MiB, measured by the allocator, and every answer still resolution's.
TEST(PathTree, HoldsNoMoreMemoryThanItsBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#else
  TempDir tmp;
  const std::string dir = tmp.path().string();
  constexpr std::size_t kBudget = std::size_t{4} << 20;
  const std::size_t before = heap_in_use();
  {
    // Each name looked up one by one: the directory is never read whole.
    PathTree tree({kBudget, PathTree::kMaxEntries, ~std::size_t(0)});
    for (int i = 0; i < 50000; ++i) {
      std::string p = dir + "/" + std::string(250, 'n') + std::to_string(i);
      ASSERT_EQ(tree.resolve(p), p);
    }
    EXPECT_GT(tree.walks_refused(), 0u);
    EXPECT_LE(tree.held_bytes(), kBudget);
    const std::size_t held = heap_in_use() - before;
    EXPECT_LE(held, kBudget + (std::size_t{512} << 10)) << held;
  }
#endif
}

// Deep directories are looked in through a descriptor of the directory
// the walk stands in: each level here holds both names, so a descriptor of
// the wrong one would find another directory's entries.
TEST(PathTree, ADeepDirectoryIsLookedInWhereItIs) {
  TempDir tmp;
  const std::string a(100, 'a'), b(100, 'b');
  std::string chain = tmp.path().string();
  for (int level = 0; level < 12; ++level) {
    fs::create_directories(chain + "/" + a);
    fs::create_directories(chain + "/" + b);
    write_file(fs::path(chain) / (level % 2 ? a : b) / ("only" + std::to_string(level)), "");
    chain += "/" + (level % 2 ? b : a);
  }
  fs::create_symlink("..", fs::path(chain) / "up");
  PathTree tree;
  std::string p = tmp.path().string();
  for (int level = 0; level < 12; ++level) {
    p += "/" + (level % 2 ? b : a);
    for (const std::string& rest : {"only" + std::to_string(level + 1), std::string("up/only9"), std::string(".")}) {
      paths::Entry want = paths::Entry::Unknown, got = paths::Entry::Directory;
      ASSERT_EQ(tree.resolve(p + "/" + rest, &got), plain(p + "/" + rest, &want)) << level << " " << rest;
      ASSERT_EQ(got, want) << level << " " << rest;
    }
  }
}

// Links into deep directories cost their components once, however many
// paths pass them and in whatever order: ten links to chains of 60 levels
// of 60-byte names, then 2,000 paths through them in turn, in a tree of
// 256 KiB. Charged by whole path texts (3,600 bytes a look-up at the
// bottom), the same look-ups would have filled it many times over.
TEST(PathTree, DeepLinksCostTheirComponentsOnce) {
  TempDir tmp;
  const std::string root = tmp.path().string();
  fs::create_directories(root + "/src");
  std::string chain;
  for (int level = 0; level < 60; ++level) chain += std::string(60, 'd') + "/";
  for (int j = 0; j < 10; ++j) {
    const std::string deep = root + "/deep" + std::to_string(j) + "/" + chain;
    fs::create_directories(deep);
    fs::create_symlink(root + "/src", deep + "up");
    fs::create_symlink("deep" + std::to_string(j) + "/" + chain + "up", root + "/K" + std::to_string(j));
  }
  PathTree tree({std::size_t{256} << 10, PathTree::kMaxEntries, PathTree::kListAfter});
  const std::size_t before = tree.names_looked_up();
  for (int i = 0; i < 2000; ++i) {
    const std::string p = root + "/K" + std::to_string(i % 10) + "/x" + std::to_string(i);
    ASSERT_EQ(tree.resolve(p), root + "/src/x" + std::to_string(i));
  }
  EXPECT_EQ(tree.expansions(), 20u);  // each K<j> and each up, once
  EXPECT_EQ(tree.walks_refused(), 0u);
  // The scratch tree's ancestors, each K<j>, its chain and up, and the
  // names in src until it is read whole.
  EXPECT_LE(tree.names_looked_up() - before, 10u * 63 + PathTree::kListAfter + 16);
}

// The texts kept of recently written directories are each their own
// directory's, however many directories share the slots.
TEST(PathTree, ManyDirectoriesEachWriteTheirOwnPath) {
  TempDir tmp;
  for (int i = 0; i < 700; ++i) write_file(tmp.path() / ("d" + std::to_string(i)) / "f", "");
  PathTree tree;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 700; ++i) {
      const int n = round == 0 ? i : (i * 337) % 700;
      const std::string p = (tmp.path() / ("d" + std::to_string(n)) / "f").string();
      ASSERT_EQ(tree.resolve(p), p);
      ASSERT_EQ(tree.resolve(p + "/.."), (tmp.path() / ("d" + std::to_string(n))).string());
    }
  }
}

// Where a link's walk led is kept only within the budget: a walk past it
// is left to resolution, with the same answer, and the tree holds no more.
TEST(PathTree, ALinksWalkIsKeptOnlyWithinTheBudget) {
  TempDir tmp;
  fs::create_symlink("missing/" + std::string(3000, 'f'), tmp.path() / "far");
  InDir in(tmp.path());
  PathTree probe({4096, PathTree::kMaxEntries, PathTree::kListAfter});  // a small tree's own arrays
  const std::size_t start = probe.held_bytes();
  for (const std::size_t budget : {start + 2048, start + 5000, start + 8192}) {
    PathTree tree({budget, PathTree::kMaxEntries, PathTree::kListAfter});
    for (const char* text : {"far/x", "far/y", "far/../far"}) {
      EXPECT_EQ(tree.resolve(text), plain(text, nullptr)) << text;
      EXPECT_LE(tree.held_bytes(), budget) << text;
    }
  }
}

// The walks the tree leaves to resolution (through links that loop, or
// past its budget) walk every link on their way again, each time: a
// stranger's tree that fills the budget first could make each key of a
// log walk thousands of levels of links. They share one allowance for the
// call, and past it the tree's callers end the call (it is let through)
// rather than weigh a key or a target taken as written.
TEST(PathTree, WalksLeftToResolutionShareOneAllowance) {
  TempDir tmp;
  std::string down;
  for (int i = 0; i < 50; ++i) down += "d/";
  fs::create_directories(tmp.path() / "deep" / down);
  fs::create_directories(tmp.path() / "src");
  fs::create_directory_symlink(tmp.path() / "src", tmp.path() / "deep" / (down + "up"));
  fs::create_directory_symlink("deep/" + down + "up", tmp.path() / "k");
  InDir in(tmp.path());
  const auto key = [](int i) { return "k/x" + std::to_string(i); };

  // What the tree walks and keeps costs none of it.
  PathTree kept;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.resolve(key(i)), plain(key(i), nullptr)) << i;
  EXPECT_EQ(kept.alone_work_left(), PathTree::kAloneWork);

  // A tree with no room for a name leaves every walk to resolution, which
  // walks the chain again each time.
  const std::size_t full = PathTree({4096, PathTree::kMaxEntries, PathTree::kListAfter}).held_bytes();
  PathTree probe({full, PathTree::kMaxEntries, PathTree::kListAfter});
  bool walked = true;
  EXPECT_EQ(probe.resolve(key(0), nullptr, &walked), plain(key(0), nullptr));
  EXPECT_FALSE(walked);
  const std::size_t spent = PathTree::kAloneWork - probe.alone_work_left();
  EXPECT_GT(spent, 50U * paths::kLookUpWork);  // the chain's look-ups

  // Exactly three such walks fit.
  const PathTree::Limits three{full, PathTree::kMaxEntries, PathTree::kListAfter, 3 * spent};
  PathTree tree(three);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree.resolve(key(i)), plain(key(i), nullptr)) << i;
  EXPECT_THROW(tree.resolve(key(3)), paths::WorkExhausted);

  // A key and a target that need resolution past it end the call.
  auto shared = std::make_shared<PathTree>(three);
  target_index::KeyPaths keys(tmp.path().string(), shared);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keys.path(key(i)), plain(key(i), nullptr)) << i;
  EXPECT_THROW(keys.path(key(3)), paths::WorkExhausted);
  EXPECT_THROW(normalize(key(4), nullptr, shared.get()), paths::WorkExhausted);
}

class PathTreeListing : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(t() / "src/app.ts", "");
    write_file(t() / "src/lib/u.ts", "");
    fs::create_directory_symlink("src", t() / "link");
  }
  const fs::path& t() const { return tmp_.path(); }
  TempDir tmp_;
};

// Many paths in one directory cost one listing of it, not a look-up each;
// a directory only one name of them passes through (the project's
// ancestors, which may hold a million entries) is never read whole.
TEST_F(PathTreeListing, ReadsWholeOnlyTheDirectoriesManyNamesAreLookedUpIn) {
  PathTree tree;
  for (int i = 0; i < 2000; ++i) {
    const std::string p = t().string() + "/src/lib/new" + std::to_string(i) + ".ts";
    ASSERT_EQ(tree.resolve(p), p);
  }
  std::size_t depth = 0;
  for (const auto& part : t()) depth += part != "/";
  EXPECT_EQ(tree.directories_read(), 1U);  // src/lib
  // One name in "/", in each of the scratch tree's ancestors and in src,
  // then the names in src/lib until it is read.
  EXPECT_EQ(tree.names_looked_up(), depth + 2 + PathTree::kListAfter);
}

// A directory read whole answers for a name as a look-up of it would: a
// name longer than the file system allows is no absent file (its look-up
// fails, and what it names is unknown).
TEST_F(PathTreeListing, ANameReadWholeOrLookedUpGetsTheSameAnswer) {
  const std::string dir = (t() / "src").string();
  const std::string too_long(300, 'a'), longest(255, 'b');
  const std::string rows[] = {
      too_long, too_long + "/x", "missing/" + too_long, longest, longest + "/x", "app.ts", "lib/u.ts", "new.ts",
  };
  PathTree looked_up({PathTree::kBudgetBytes, PathTree::kMaxEntries, ~std::size_t(0)});
  PathTree listed({PathTree::kBudgetBytes, PathTree::kMaxEntries, 1});
  listed.resolve(dir + "/missing");  // src holds a name: the next one reads it whole
  for (const std::string& rest : rows) {
    paths::Entry a = paths::Entry::Directory, b = paths::Entry::NotDirectory, want_entry = paths::Entry::Directory;
    const std::string want = plain(dir + "/" + rest, &want_entry);
    EXPECT_EQ(looked_up.resolve(dir + "/" + rest, &a), want) << rest.substr(0, 12);
    EXPECT_EQ(listed.resolve(dir + "/" + rest, &b), want) << rest.substr(0, 12);
    EXPECT_EQ(a, want_entry) << rest.substr(0, 12);
    EXPECT_EQ(b, want_entry) << rest.substr(0, 12);
  }
  EXPECT_EQ(looked_up.directories_read(), 0U);
  EXPECT_EQ(listed.directories_read(), 1U);
  // The listing answers for every name the file system allows, with no
  // look-up of its own.
  const std::size_t before = listed.names_looked_up();
  EXPECT_EQ(listed.resolve(dir + "/" + std::string(255, 'c')), dir + "/" + std::string(255, 'c'));
  EXPECT_EQ(listed.names_looked_up(), before);
}

// A listing cut short (past its entry count or the tree's budget) keeps
// the entries it read, but a name it did not reach is not known to be
// absent: a link among the unread entries is still followed.
TEST_F(PathTreeListing, AListingCutShortKnowsNoNameAbsent) {
  const fs::path links = t() / "links";
  fs::create_directories(links);
  for (int i = 0; i < 200; ++i) {
    fs::create_directory_symlink("../src", links / ("link" + std::string(100, 'x') + std::to_string(i)));
  }
  const std::string dir = links.string();
  const PathTree::Limits limits[] = {
      {PathTree::kBudgetBytes, 4, 1},  // a few entries
      {8192, PathTree::kMaxEntries, 1},  // a few kilobytes
  };
  for (const PathTree::Limits& l : limits) {
    PathTree tree(l);
    const bool by_count = l.max_entries < PathTree::kMaxEntries;
    // The first name is looked up; the next reads the directory, cut short.
    EXPECT_EQ(tree.resolve(dir + "/none"), dir + "/none") << by_count;
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(tree.resolve(dir + "/link" + std::string(100, 'x') + std::to_string(i) + "/app.ts"),
                (t() / "src/app.ts").string()) << by_count;
    }
    EXPECT_EQ(tree.directories_read(), 2U) << by_count;  // links, and the scratch tree the links lead back to
    EXPECT_EQ(tree.walks_refused() > 0, !by_count);  // past the budget, resolution answered
    EXPECT_LE(tree.held_bytes(), l.budget_bytes);
  }
}

// A directory whose listing does not hold every name a look-up in it finds
// is never read whole: /proc lists each process, yet a look-up also finds
// each of its threads, whose "root" is a link.
TEST(PathTreeOfProc, AThreadFoundButNotListedIsStillFollowed) {
  if (!fs::is_symlink("/proc/self")) GTEST_SKIP() << "no /proc";
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(::gettid());
    done.get_future().wait();
  });
  const std::string name = std::to_string(tid.get_future().get());
  PathTree tree({PathTree::kBudgetBytes, PathTree::kMaxEntries, 1});
  EXPECT_EQ(tree.resolve("/proc/none"), "/proc/none");
  const std::string got = tree.resolve("/proc/" + name + "/root/x");
  done.set_value();
  thread.join();
  EXPECT_EQ(got, "/x");
}

}  // namespace
}  // namespace quorvel::revertward
