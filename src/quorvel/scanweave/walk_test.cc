// Tests for the project walk and the file filter on small temporary trees.
// Order is compared exactly only where it is defined (a directory's files
// before its subdirectories); elsewhere as sets.
#include "quorvel/scanweave/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "quorvel/common/listing.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/testing_internal.h"
#include "support/kinds_unknown.h"
#include "support/readme.h"
#include "support/swapped_directory.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::sorted_relative;
using testing::TempDir;
using testing::write_file;
using testing::write_many;
using Ids = std::vector<std::string>;

// The files the walk of `root` gives, relative to `t`, sorted. Every walk
// is made a second time with the entries' kinds unknown to the listing (as
// some file systems give them), and must give the same files: links seen
// as links either way.
Ids walked(const TempDir& t, const fs::path& root) {
  Ids ids = sorted_relative(walk_files(root), t.path());
  const quorvel::testing::KindsUnknownToTheListing unknown;
  EXPECT_EQ(sorted_relative(walk_files(root), t.path()), ids) << "with the kinds unknown to the listing";
  return ids;
}

TEST(WalkTest, MissingEmptyAndFileRootsGiveNothing) {
  TempDir t;
  write_file(t / "f.py", "");
  fs::create_directory(t / "empty");
  EXPECT_TRUE(walk_files(t / "missing").empty());
  EXPECT_TRUE(walk_files(t / "f.py").empty());
  EXPECT_TRUE(walk_files(t / "empty").empty());
}

TEST(WalkTest, OwnFilesComeBeforeSubdirectoriesAndPathsAreNormalised) {
  TempDir t;
  // Subdirectory names that sort before the file name, to defeat luck.
  write_file(t / "p/a/a/deep.py", "");
  write_file(t / "p/b.py", "");
  write_file(t / "p/a/c.md", "");
  auto files = walk_files(t / "p");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], t / "p/b.py");
  EXPECT_EQ(files[1], t / "p/a/c.md");
  EXPECT_EQ(files[2], t / "p/a/a/deep.py");

  // A root given as "." (or with redundant parts) yields paths without "./".
  const auto [rel, messy] = [&] {
    const quorvel::testing::InDir in(t / "p");
    return std::pair(walk_files("."), walk_files(".//a/./"));
  }();
  ASSERT_EQ(rel.size(), 3u);
  EXPECT_EQ(rel[0].native(), "b.py");
  EXPECT_EQ(rel[2].native(), "a/a/deep.py");
  ASSERT_EQ(messy.size(), 2u);
  EXPECT_EQ(messy[0].native(), "a/c.md");
}

TEST(WalkTest, FilesAreHandedOnDirectoryByDirectoryAndTheWalkCanBeStopped) {
  TempDir t;
  write_file(t / "p/b.py", "");
  write_file(t / "p/c.py", "");
  write_file(t / "p/notes.txt", "");  // not scannable
  write_file(t / "p/a/c.md", "");
  write_file(t / "p/a/a/deep.py", "");
  fs::create_directory(t / "p/a/none");  // no files: no call
  std::vector<std::vector<fs::path>> batches;
  walk_files(t / "p", [&](std::vector<fs::path>& files) {
    std::vector<fs::path> batch = files;
    std::sort(batch.begin(), batch.end());  // within a directory, listing order
    batches.push_back(batch);
    return true;
  });
  const std::vector<std::vector<fs::path>> expected = {
      {t / "p/b.py", t / "p/c.py"}, {t / "p/a/c.md"}, {t / "p/a/a/deep.py"}};
  EXPECT_EQ(batches, expected);

  // Stopped after the first directory, the walk lists no more.
  std::size_t calls = 0;
  walk_files(t / "p", [&](std::vector<fs::path>&) { return ++calls < 1; });
  EXPECT_EQ(calls, 1u);
}

TEST(WalkTest, SkipDirectoriesAtAnyDepthCaseSensitively) {
  TempDir t;
  for (const char* d : {"node_modules", ".git", ".ferrule", "src/vendor", "src/deep/__pycache__",
                        "Saved", "venv", ".venv", "dist"})
    write_file(t / "p" / d / "x.py", "");
  for (const char* d : {"Node_Modules", "Vendor", ".github", "src"}) write_file(t / "p" / d / "y.py", "");
  EXPECT_EQ(walked(t, t / "p"), (Ids{"p/.github/y.py", "p/Node_Modules/y.py", "p/Vendor/y.py", "p/src/y.py"}));
}

TEST(WalkTest, BuildDirectoryIsPrunedOnlyWhenItHoldsAMarkerDirectory) {
  TempDir t;
  write_file(t / "p/build/a.py", "");
  fs::create_directories(t / "p/build/tmp");
  write_file(t / "p/x/build/b.py", "");
  write_file(t / "p/x/build/tmp", "a regular file named like a marker");
  write_file(t / "p/y/Build/c.py", "");
  fs::create_directories(t / "p/y/Build/classes");
  write_file(t / "p/z/build/d.py", "");
  fs::create_directories(t / "p/z/build/src");
  write_file(t / "p/w/build/e.py", "");
  fs::create_directories(t / "p/elsewhere/reports");
  fs::create_directory_symlink(t / "p/elsewhere/reports", t / "p/w/build/reports");  // a link to a marker dir
  // An entry whose status cannot be tested (a link loop) abandons the rule,
  // even beside a marker directory; a broken link does not.
  write_file(t / "p/v/build/f.py", "");
  fs::create_directories(t / "p/v/build/generated");
  fs::create_symlink("loop", t / "p/v/build/loop");
  write_file(t / "p/u/build/g.py", "");
  fs::create_directories(t / "p/u/build/libs");
  fs::create_symlink("nowhere", t / "p/u/build/gone");
  EXPECT_EQ(walked(t, t / "p"), (Ids{"p/v/build/f.py", "p/x/build/b.py", "p/y/Build/c.py", "p/z/build/d.py"}));
}

TEST(WalkTest, DensityCapSkipsDirectoriesWithMoreThan500ScannableNames) {
  TempDir t;
  write_many(t / "p/ok", 500, ".py");
  write_file(t / "p/ok/sub/kept.md", "");
  write_many(t / "p/dense", 501, ".json");
  write_file(t / "p/dense/sub/lost.md", "");
  write_many(t / "p/texts", 1200, ".txt");
  write_many(t / "p/texts", 3, ".py", "code");
  // A special file with a scannable name counts for the cap but is never returned.
  write_many(t / "p/special", 500, ".py");
  ASSERT_EQ(::mkfifo((t / "p/special/pipe.py").c_str(), 0600), 0);
  write_file(t / "p/sibling.py", "");

  auto ids = walked(t, t / "p");
  auto count_under = [&](std::string_view prefix) {
    return std::count_if(ids.begin(), ids.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count_under("p/ok/"), 501);
  EXPECT_EQ(count_under("p/ok/sub/"), 1);
  EXPECT_EQ(count_under("p/dense/"), 0);
  EXPECT_EQ(count_under("p/texts/"), 3);
  EXPECT_EQ(count_under("p/special/"), 0);
  EXPECT_EQ(count_under("p/sibling.py"), 1);
}

TEST(WalkTest, ExtensionRulesApplyToBareNames) {
  TempDir t;
  for (const char* name : {"A.PY", "App.TSX", "notes.MD", "config.prod.json", "c.yml", "v.xaml", "README",
                           ".md", "x.py.", "a.txt", "Makefile", ".bashrc"})
    write_file(t / "p" / name, "");
  EXPECT_EQ(walked(t, t / "p"),
            (Ids{"p/A.PY", "p/App.TSX", "p/c.yml", "p/config.prod.json", "p/notes.MD", "p/v.xaml"}));
}

TEST(WalkTest, EverySymbolExtensionIsScannable) {
  for (std::string_view ext : symbol_extensions()) EXPECT_TRUE(should_scan("a" + std::string(ext))) << ext;
}

TEST(WalkTest, ShouldScanRejectsVirtualEnvironmentPaths) {
  struct Case {
    const char* path;
    bool scan;
  } cases[] = {
      {"/home/u/venv/x.py", false}, {"/p/.venv/lib/y.md", false}, {"venv/x.py", true},
      {"/p/venvs/x.py", true},      {"/p/VENV/x.py", true},       {"/p/a.txt", false},
      {"/p/a.Py", true},
  };
  for (const Case& c : cases) EXPECT_EQ(should_scan(std::string_view(c.path)), c.scan) << c.path;
}

TEST(WalkTest, DirectoryLinksInsideTheRootAreFollowedUnderTheLinkName) {
  TempDir t;
  write_file(t / "p/real/a.py", "");
  write_file(t / "outside/b.py", "");
  fs::create_directory_symlink(t / "p/real", t / "p/alias");
  fs::create_directory_symlink(t / "outside", t / "p/out");
  fs::create_symlink(t / "p/nowhere", t / "p/broken.py");
  // The directory is entered once, by whichever route the listing gives first.
  const Ids ids = walked(t, t / "p");
  EXPECT_TRUE(ids == Ids{"p/alias/a.py"} || ids == Ids{"p/real/a.py"}) << ::testing::PrintToString(ids);
}

TEST(WalkTest, FileLinksAreFollowedOnlyWhenTheTargetLiesWithinTheRoot) {
  TempDir t;
  write_file(t / "p/real.md", "");
  write_file(t / "secret/credentials", "key");
  fs::create_symlink(t / "p/real.md", t / "p/inside.md");
  fs::create_symlink(t / "secret/credentials", t / "p/notes.md");
  fs::create_symlink("../secret/credentials", t / "p/relative.json");
  EXPECT_EQ(walked(t, t / "p"), (Ids{"p/inside.md", "p/real.md"}));
}

TEST(WalkTest, ADirectorySwappedForALinkOutOfTheRootIsNotListed) {
  // "cc" is a real directory when the root is listed and is swapped for a
  // link out just before the walk opens it: opening it by path follows the
  // link, so the opened directory itself must lie within the root.
  TempDir t;
  const quorvel::testing::DirectorySwappedOutWhenListed swap(t.path());
  const Ids ids = sorted_relative(walk_files(t / "p"), t.path());  // one walk: the swap happens once
  EXPECT_EQ(ids, Ids{"p/top.md"});
}

// File names of `ids`, sorted: which files a walk met, whatever the route.
Ids names_of(const Ids& ids) {
  Ids out;
  for (const std::string& id : ids) out.push_back(fs::path(id).filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WalkTest, LinksBackToTheRootOrAnAncestorEndTheWalk) {
  TempDir t;
  write_file(t / "p/a.py", "");
  write_file(t / "p/s/b.py", "");
  write_file(t / "p/s/t/c.py", "");
  fs::create_directory_symlink(t / "p", t / "p/s/to_root");
  fs::create_directory_symlink("..", t / "p/s/t/up");
  // Two directories linking to each other: each is entered once.
  write_file(t / "p/m/m.md", "");
  write_file(t / "p/n/n.md", "");
  fs::create_directory_symlink(t / "p/n", t / "p/m/to_n");
  fs::create_directory_symlink(t / "p/m", t / "p/n/to_m");
  EXPECT_EQ(names_of(walked(t, t / "p")), (Ids{"a.py", "b.py", "c.py", "m.md", "n.md"}));
}

TEST(WalkTest, EachRealDirectoryIsEnteredOnceHoweverManyLinksLeadThere) {
  // Every level holds two links to the next: walked once per route, the
  // work doubled with each level (2^levels listings).
  TempDir t;
  constexpr int kLevels = 12;
  for (int i = 0; i < kLevels; ++i) {
    const fs::path dir = t / "p" / ("d" + std::to_string(i));
    write_file(dir / ("f" + std::to_string(i) + ".md"), "");
    if (i + 1 < kLevels) {
      for (const char* link : {"x", "y"})
        fs::create_directory_symlink("../d" + std::to_string(i + 1), dir / link);
    }
  }
  EXPECT_EQ(walked(t, t / "p").size(), std::size_t(kLevels));
}

}  // namespace
}  // namespace quorvel::scanweave

namespace quorvel::scanweave {
namespace {

// What the README tells a user the scan leaves out is these constants.
TEST(WalkTest, TheReadmeListsWhatTheWalkLeavesOut) {
  using quorvel::testing::readme_list_items;
  using quorvel::testing::readme_number;
  const std::string readme = quorvel::testing::readme_text();
  const std::string_view section = "The regex builder (`scanweave`";
  auto sorted = [](auto items) {
    std::vector<std::string> out(items.begin(), items.end());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(readme_list_items(readme, section, "files with these extensions"), sorted(scannable_extensions()));
  EXPECT_EQ(readme_list_items(readme, section, "symbols from these only"), sorted(symbol_extensions()));
  EXPECT_EQ(readme_list_items(readme, section, "never a directory with one of these names"), sorted(SKIP_DIRS));
  ASSERT_EQ(CONDITIONAL_SKIP.size(), 1u);
  EXPECT_EQ(readme_list_items(readme, section,
                              "no directory named `" + std::string(CONDITIONAL_SKIP[0]) +
                                  "` that holds a directory named"),
            sorted(kBuildMarkers));
  for (const std::string& limit :
       {"more than " + readme_number(DIR_DENSITY_CAP) + " scannable file names",
        "no file over " + readme_number(std::uint64_t(MAX_FILE_BYTES)) + " bytes",
        readme_number(SQLITE_THRESHOLD) + " scannable files or more"}) {
    EXPECT_NE(readme.find(limit), std::string::npos) << limit;
  }
}

}  // namespace
}  // namespace quorvel::scanweave
