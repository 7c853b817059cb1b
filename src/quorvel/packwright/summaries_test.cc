#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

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

}  // namespace
}  // namespace quorvel::packwright
