// Tests for the shared directory listing on small temporary trees: the kind
// each entry gets, and the checks that refuse a directory before its names
// are read.
#include "quorvel/common/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "support/kinds_unknown.h"
#include "support/testing.h"

namespace quorvel::listing {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

std::map<std::string, Entry> by_name(const std::vector<Entry>& entries) {
  std::map<std::string, Entry> out;
  for (const Entry& e : entries) out[e.name] = e;
  return out;
}

// Once with the kinds the file system gives, once with none (as some file
// systems report): the listing's own status query must see a link as a
// link, not as what it leads to.
TEST(ListingTest, EntryKindsFollowLinksAndLeaveSpecialFilesNeither) {
  TempDir t;
  write_file(t / "d/file.py", "");
  fs::create_directory(t / "d/sub");
  fs::create_symlink(t / "d/file.py", t / "d/to_file");
  fs::create_directory_symlink(t / "d/sub", t / "d/to_sub");
  fs::create_symlink(t / "d/missing", t / "d/broken");
  fs::create_symlink("loop", t / "d/loop");
  ASSERT_EQ(::mkfifo((t / "d/pipe.py").c_str(), 0600), 0);

  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "kinds unknown to the listing" : "kinds from the listing");
    const quorvel::testing::KindsUnknownToTheListing kinds(unknown);
    std::vector<Entry> entries;
    DirId self{};
    ASSERT_TRUE(list_dir((t / "d").string(), Checks{}, entries, self));
    struct stat st;
    ASSERT_EQ(::stat((t / "d").c_str(), &st), 0);
    EXPECT_EQ(self, (DirId{st.st_dev, st.st_ino}));

    const auto got = by_name(entries);
    ASSERT_EQ(got.size(), entries.size()) << "each name once, no \".\" or \"..\"";
    const struct {
      const char* name;
      bool is_dir, is_regular, is_link;
    } cases[] = {
        {"file.py", false, true, false},  {"sub", true, false, false},    {"to_file", false, true, true},
        {"to_sub", true, false, true},    {"broken", false, false, true}, {"loop", false, false, true},
        {"pipe.py", false, false, false},
    };
    ASSERT_EQ(got.size(), std::size(cases));
    for (const auto& c : cases) {
      ASSERT_TRUE(got.count(c.name)) << c.name;
      const Entry& e = got.at(c.name);
      EXPECT_EQ(e.is_dir, c.is_dir) << c.name;
      EXPECT_EQ(e.is_regular, c.is_regular) << c.name;
      EXPECT_EQ(e.is_link, c.is_link) << c.name;
    }
    // A link carries its target's identity, so a walk can tell a directory
    // it has entered already before following the link.
    ASSERT_EQ(::stat((t / "d/sub").c_str(), &st), 0);
    EXPECT_EQ((DirId{got.at("to_sub").dev, got.at("to_sub").ino}), (DirId{st.st_dev, st.st_ino}));
    EXPECT_EQ(got.at("broken").ino, ino_t(0));
  }
}

TEST(ListingTest, ChecksRefuseADirectoryBeforeItsNamesAreRead) {
  TempDir t;
  write_file(t / "root/in/a.md", "");
  write_file(t / "outside/b.md", "");
  fs::create_directory_symlink(t / "outside", t / "root/out");
  std::vector<Entry> entries;
  DirId self{};

  EXPECT_FALSE(list_dir((t / "missing").string(), Checks{}, entries, self));
  EXPECT_FALSE(list_dir((t / "root/in/a.md").string(), Checks{}, entries, self));

  // Judged by the directory opened, not by the path: "out" is a link that
  // leads out of the root.
  Checks within{t / "root", nullptr};
  EXPECT_TRUE(list_dir((t / "root/in").string(), within, entries, self));
  EXPECT_FALSE(list_dir((t / "root/out").string(), within, entries, self));

  // The identity goes to `admit` first; a refusal lists nothing.
  DirSet seen;
  Checks once{{}, [&](const DirId& id) { return seen.insert(id).second; }};
  entries.clear();
  EXPECT_TRUE(list_dir((t / "root/in").string(), once, entries, self));
  EXPECT_EQ(entries.size(), 1u);
  entries.clear();
  EXPECT_FALSE(list_dir((t / "root/./in").string(), once, entries, self));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace quorvel::listing
