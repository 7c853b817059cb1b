// Tests for the builder's walk and file filter on small temporary trees.
// Listing order is not defined, so order is compared only where the walk
// defines it (one entry per directory) and as sets elsewhere.
#include "quorvel/scanweave_ast/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "quorvel/common/listing.h"
#include "quorvel/scanweave_ast/scan.h"
#include "support/kinds_unknown.h"
#include "support/readme.h"
#include "support/swapped_directory.h"
#include "support/testing.h"

namespace quorvel::scanweave_ast {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

std::vector<std::string> relative_sorted(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AstWalkFilter, AcceptsByLastSuffixOutsideVirtualEnvironments) {
  const struct {
    const char* path;
    bool scanned;
  } cases[] = {
      {"/p/README.MD", true},           // suffix lower-cased
      {"/p/App.TSX", true},
      {"/p/types.d.ts", true},          // last dot decides
      {"/p/.eslintrc.json", true},      // a leading dot is not the only dot
      {"/p/a.swift", true},
      {"/p/conf.yml", true},
      {"/p/Makefile", false},
      {"/p/notes.", false},             // dot last
      {"/p/.md", false},                // dot first
      {"/p/index.php", false},          // not one of this builder's suffixes
      {"/p/main.rs", false},
      {"/p/a.\xC3\xA9", false},         // non-ASCII suffix
      {"/home/u/venv/app/a.py", false}, // the root's own part counts
      {"/p/x/.venv/lib/a.py", false},
      {"/p/venvs/a.py", true},          // whole components only
      {"venv/a.py", true},              // no separator before the name
  };
  for (const auto& c : cases) EXPECT_EQ(should_scan(c.path), c.scanned) << c.path;
}

TEST(AstWalk, FilesBeforeSubdirectoriesDepthFirst) {
  TempDir t;
  // One entry kind per directory level, so the order is fully defined.
  write_file(t / "p/b.py", "");
  write_file(t / "p/a/c.md", "");
  write_file(t / "p/a/a/deep.go", "");
  std::vector<WalkedFile> files = walk_tree(t / "p");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, t / "p/b.py");
  EXPECT_EQ(files[1].path, t / "p/a/c.md");
  EXPECT_EQ(files[2].path, t / "p/a/a/deep.go");
  for (const WalkedFile& f : files) EXPECT_EQ(f.resolved, f.path);

  EXPECT_TRUE(walk_files(t / "missing").empty());
  EXPECT_TRUE(walk_files(t / "p/b.py").empty());
}

TEST(AstWalk, SkipListIsExactAndAlwaysSkipsBuild) {
  TempDir t;
  for (const char* d : {"build", "dist", "vendor", ".ferrule", "node_modules", "src/deep/__pycache__",
                        "Build", ".git2", "node_modules.bak", ".github", "src/.config"})
    write_file(t / "p" / d / "f.ts", "");
  write_file(t / "p/.hidden.md", "");
  EXPECT_EQ(relative_sorted(walk_files(t / "p"), t / "p"),
            (std::vector<std::string>{".git2/f.ts", ".github/f.ts", ".hidden.md", "Build/f.ts",
                                      "node_modules.bak/f.ts", "src/.config/f.ts"}));
  // A root named like a skipped directory is still walked.
  write_file(t / "build/x.py", "");
  EXPECT_EQ(walk_files(t / "build").size(), 1u);
  // A root inside a virtual environment yields nothing at all.
  write_file(t / "venv/app/x.py", "");
  EXPECT_TRUE(walk_files(t / "venv/app").empty());
}

// Once with the kinds the file system gives, once with none (as some file
// systems report), where the listing examines each entry itself.
TEST(AstWalk, LinksAreFollowedOnlyInsideTheRoot) {
  TempDir t;
  write_file(t / "outside/secret.md", "");
  write_file(t / "outside/dir/o.py", "");
  write_file(t / "p/real/r.py", "");
  write_file(t / "p/data.json", "");
  fs::create_directory_symlink(t / "outside/dir", t / "p/out_dir");
  fs::create_symlink(t / "outside/secret.md", t / "p/notes.md");
  fs::create_symlink(t / "p/data.json", t / "p/alias.json");
  fs::create_symlink(t / "p/missing.py", t / "p/broken.py");
  fs::create_symlink(t / "p/real", t / "p/link.py");  // a directory, whatever its name
  ASSERT_EQ(::mkfifo((t / "p/pipe.py").c_str(), 0600), 0);

  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "kinds unknown to the listing" : "kinds from the listing");
    const quorvel::testing::KindsUnknownToTheListing kinds(unknown);
    std::vector<WalkedFile> files = walk_tree(t / "p");
    std::vector<std::string> rel;
    for (const WalkedFile& f : files) {
      rel.push_back(f.path.lexically_relative(t / "p").string());
      if (f.path == t / "p/alias.json") {
        EXPECT_EQ(f.resolved, t / "p/data.json");
      }
    }
    std::sort(rel.begin(), rel.end());
    // "real" is reached directly and through "link.py": one route only.
    ASSERT_EQ(rel.size(), 3u) << ::testing::PrintToString(rel);
    EXPECT_EQ(rel[0], "alias.json");
    EXPECT_EQ(rel[1], "data.json");
    EXPECT_TRUE(rel[2] == "real/r.py" || rel[2] == "link.py/r.py") << rel[2];
    for (const WalkedFile& f : files) {
      if (f.path.filename() == "r.py") {
        EXPECT_EQ(f.resolved, t / "p/real/r.py");
      }
    }
  }
}

TEST(AstWalk, ADirectorySwappedForALinkOutOfTheRootIsNotListed) {
  // "cc" was a real directory when the root was listed and is swapped for a
  // link out just before the walk opens it: opening it by path follows the
  // link, so the opened directory itself must lie within the root.
  TempDir t;
  const quorvel::testing::DirectorySwappedOutWhenListed swap(t.path());
  const std::vector<fs::path> files = walk_files(t / "p");
  EXPECT_EQ(relative_sorted(files, t / "p"), (std::vector<std::string>{"top.md"}));
}

TEST(AstWalk, LinkCyclesEndAndEachDirectoryIsEnteredOnce) {
  TempDir t;
  write_file(t / "p/top.py", "");
  write_file(t / "p/a/b/deep.py", "");
  // Two links back to the root and two to an ancestor: unbounded (and
  // exponential) if the walk re-entered directories.
  fs::create_directory_symlink(t / "p", t / "p/a/b/up1");
  fs::create_directory_symlink(t / "p", t / "p/a/b/up2");
  fs::create_directory_symlink(t / "p/a", t / "p/a/b/back1");
  fs::create_directory_symlink(t / "p/a", t / "p/a/b/back2");
  EXPECT_EQ(relative_sorted(walk_files(t / "p"), t / "p"),
            (std::vector<std::string>{"a/b/deep.py", "top.py"}));
}

}  // namespace
}  // namespace quorvel::scanweave_ast

namespace quorvel::scanweave_ast {
namespace {

// What the README tells a user this builder reads is these constants.
TEST(AstWalkFilter, TheReadmeListsWhatTheBuilderReads) {
  const std::string readme = quorvel::testing::readme_text();
  const std::string_view section = "`scanweave_ast` reads by rules of its own";
  auto sorted = [](auto items) {
    std::vector<std::string> out(items.begin(), items.end());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(quorvel::testing::readme_list_items(readme, section, "files with these suffixes"),
            sorted(kScannableSuffixes));
  EXPECT_EQ(quorvel::testing::readme_list_items(readme, section, "never a directory with one of these names"),
            sorted(SKIP_DIRS));
  EXPECT_NE(readme.find("the same " + quorvel::testing::readme_number(std::uint64_t(MAX_FILE_BYTES)) + "-byte limit"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvel::scanweave_ast
