#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/packwright/packwright.h"
#include "support/testing.h"

namespace quorvel::packwright {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

class LoadSummaries : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / ".ferrule" / "structured_summaries.json"; }
  TempDir root_;
};

TEST_F(LoadSummaries, MissingFileGivesAnEmptyMap) {
  EXPECT_EQ(load_summaries(root_.path()), json::Value(json::Object{}));
  EXPECT_EQ(load_summaries(root_ / "no/such/root"), json::Value(json::Object{}));
}

TEST_F(LoadSummaries, ReadsTheObjectInFileOrderWithOneByteOrderMarkDropped) {
  write_file(file(), "\xEF\xBB\xBF{\"b.py\": {\"functions\": {\"z\": 1, \"a\": 2, \"z\": 3}}, \"a.py\": []}");
  const json::Value s = load_summaries(root_.path());
  ASSERT_TRUE(s.is_object());
  const auto& items = s.as_object().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, "b.py");
  EXPECT_EQ(items[1].second, json::Value(json::Array{}));  // handed on unchecked
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(json::dumps(items[0].second, json::Style::OneLine), R"({"functions": {"z": 3, "a": 2}})");
}

TEST_F(LoadSummaries, UnusableContentGivesAnEmptyMap) {
  for (const char* content : {"", "\xEF\xBB\xBF", "[1, 2]", "null", "\"text\"", "{} trailing",
                              "\xEF\xBB\xBF\xEF\xBB\xBF{}", "{\"a\": "}) {
    write_file(file(), content);
    EXPECT_EQ(load_summaries(root_.path()), json::Value(json::Object{})) << content;
  }
}

TEST_F(LoadSummaries, ADirectoryOrALinkThatLeadsNowhereGivesAnEmptyMap) {
  fs::create_directories(file());
  EXPECT_EQ(load_summaries(root_.path()), json::Value(json::Object{}));
  fs::remove(file());
  fs::create_symlink("missing.json", file());
  EXPECT_EQ(load_summaries(root_.path()), json::Value(json::Object{}));
  fs::remove(file());
  fs::create_symlink(file().filename(), file());  // a link to itself
  EXPECT_EQ(load_summaries(root_.path()), json::Value(json::Object{}));
}

// The file, or .ferrule itself, may be a link a stranger's tree planted to
// lead out of the project: such a file counts as absent. A link that stays
// inside is followed as before.
TEST(LoadSummariesLinks, AFileReachedOutsideTheProjectIsAbsentAndOneInsideIsRead) {
  const std::string outside = R"({"a.py": {"description": "TEXT FROM OUTSIDE THE PROJECT"}})";
  const std::string inside = R"({"a.py": {"description": "inside"}})";
  struct Case {
    const char* name;
    const char* link;    // under the project root
    const char* target;  // as the link holds it
    bool read;
  } cases[] = {
      {"file link out", ".ferrule/structured_summaries.json", "../../other/summ.json", false},
      {"absolute file link out", ".ferrule/structured_summaries.json", "OTHER/summ.json", false},
      {"directory link out", ".ferrule", "../other/ferrule", false},
      {"file link inside", ".ferrule/structured_summaries.json", "../docs/summ.json", true},
      {"directory link inside", ".ferrule", "docs/ferrule", true},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path root = t / "proj";
    write_file(t / "other/summ.json", outside);
    write_file(t / "other/ferrule/structured_summaries.json", outside);
    write_file(root / "docs/summ.json", inside);
    write_file(root / "docs/ferrule/structured_summaries.json", inside);
    fs::create_directories((root / c.link).parent_path());
    std::string target = c.target;
    if (target.starts_with("OTHER")) target.replace(0, 5, (t / "other").string());
    fs::create_symlink(target, root / c.link);
    const json::Value s = load_summaries(root);
    EXPECT_EQ(json::dumps(s, json::Style::OneLine), c.read ? inside : "{}") << c.name;
  }
}

TEST_F(LoadSummaries, InvalidUtf8IsAnErrorNamingTheFile) {
  write_file(file(), "{\"a.py\": {\"description\": \"caf\xE9\"}}");
  try {
    load_summaries(root_.path());
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file().string()), std::string::npos) << e.what();
  }
}

TEST_F(LoadSummaries, AnExistenceTestDeniedIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_file(file(), "{}");
  fs::permissions(root_ / ".ferrule", fs::perms::owner_all, fs::perm_options::remove);
  EXPECT_THROW(load_summaries(root_.path()), fs::filesystem_error);
  fs::permissions(root_ / ".ferrule", fs::perms::owner_all, fs::perm_options::add);
}

// The same for every user, the superuser too: a root with a name too long
// for the file system fails its existence test otherwise than by absence.
TEST_F(LoadSummaries, AnExistenceTestFailingOnANameTooLongIsAnError) {
  EXPECT_THROW(load_summaries(root_ / std::string(300, 'a')), fs::filesystem_error);
}

// The link may be switched between the look at its path and the open: what
// is judged then is the file actually opened. The open's hook makes the
// switch at that moment instead of a race.
TEST(LoadSummariesLinks, ALinkSwitchedOutsideBeforeTheOpenIsAbsent) {
  struct HookReset {
    ~HookReset() { files::set_before_open_hook_for_testing(nullptr); }
  } reset;
  TempDir t;
  const fs::path root = t / "proj";
  const fs::path link = root / ".ferrule/structured_summaries.json";
  write_file(t / "other/summ.json", R"({"a.py": {"description": "TEXT FROM OUTSIDE THE PROJECT"}})");
  write_file(root / "docs/summ.json", R"({"a.py": {"description": "inside"}})");
  write_file(root / "docs/later.json", R"({"a.py": {"description": "inside, switched to"}})");
  const struct {
    const char* later;  // the link's target once switched
    const char* read;
  } rows[] = {
      {"../../other/summ.json", "{}"},
      {"../docs/later.json", R"({"a.py": {"description": "inside, switched to"}})"},
  };
  for (const auto& row : rows) {
    const char* const later = row.later;
    fs::create_directories(link.parent_path());
    fs::remove(link);
    fs::create_symlink("../docs/summ.json", link);
    int switched = 0;
    files::set_before_open_hook_for_testing([&](const fs::path& p) {
      if (p != link) return;
      fs::create_symlink(later, root / ".ferrule/next");
      fs::rename(root / ".ferrule/next", link);
      ++switched;
    });
    const std::string got = json::dumps(load_summaries(root), json::Style::OneLine);
    EXPECT_EQ(switched, 1) << later;
    EXPECT_EQ(got, row.read) << later;
  }
}


// The project is judged by where its root leads, however the caller names
// it: a relative root, or one reached through a link, still holds its own
// file.
TEST(LoadSummariesLinks, ARootNamedRelativelyOrThroughALinkReadsItsOwnFile) {
  TempDir t;
  const std::string inside = R"({"a.py": {"description": "inside"}})";
  write_file(t / "proj/.ferrule/structured_summaries.json", inside);
  fs::create_directory_symlink("proj", t / "alias");
  quorvel::testing::InDir in(t.path());
  for (const fs::path& root : {fs::path("proj"), fs::path("alias"), t / "alias", fs::path("proj/../alias/.")}) {
    EXPECT_EQ(json::dumps(load_summaries(root), json::Style::OneLine), inside) << root;
  }
}

}  // namespace
}  // namespace quorvel::packwright
