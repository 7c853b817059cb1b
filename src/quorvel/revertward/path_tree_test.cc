// The tree of a call's paths against resolution itself: random small trees
// with links (chains, loops, dangling, absolute), files on the way, absent
// names and "..", walked in every order; then what it costs, counted.
#include "quorvel/revertward/path_tree.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

// What resolution without any record gives, or "error".
std::string plain(const std::string& text, paths::Entry* entry) {
  try {
    return paths::resolve_text(text, nullptr, entry);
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
    const std::size_t budget = round % 3 == 0 ? 2700 + 400 * (round % 4) : PathTree::kBudgetBytes;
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
  PathTree tree;
  for (const std::string& text : texts) {
    paths::Entry want_entry = paths::Entry::Directory, got_entry = paths::Entry::NotDirectory;
    const std::string want = plain(text, &want_entry);
    EXPECT_EQ(through(tree, text, &got_entry), want) << text.size();
    EXPECT_EQ(got_entry, want_entry) << text.size();
  }
}

}  // namespace
}  // namespace quorvel::revertward
