// The line about a stored graph of another project: when it is due, and the
// command in it as one pasteable shell line (the whole runs are in
// tests/other_project_e2e_test.cc).
#include "quorvel/fer/root_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testing.h"

namespace quorvel::fer {
namespace {

TEST(RootNotice, TheGraphRootIsItsRootTextOrNothing) {
  EXPECT_EQ(graph_root(json::parse(R"({"root": "/p", "nodes": []})")), "/p");
  EXPECT_EQ(graph_root(json::parse(R"({"root": ["/p"]})")), "");
  EXPECT_EQ(graph_root(json::parse(R"({"nodes": []})")), "");
  EXPECT_EQ(graph_root(json::parse("[1]")), "");
}

TEST(RootNotice, DueOnlyForAnAbsoluteRootThatNamesAnotherDirectory) {
  // Paths that do not exist resolve as written.
  const struct {
    const char* stored;
    const char* project;
    bool due;
  } rows[] = {
      {"/nowhere/a", "/nowhere/a", false},
      {"/nowhere/a/", "/nowhere/a", false},    // the same once resolved
      {"/nowhere/b/../a", "/nowhere/a", false},
      {"/nowhere/b", "/nowhere/a", true},
      {"/nowhere/a/sub", "/nowhere/a", true},  // another directory, even below
      {"/nowhere/a", "/nowhere/a/sub", false}, // inside the scanned project: its graph covers it
      {"/nowhere/a", "/nowhere/ab", true},
      {"", "/nowhere/a", false},               // no root
      {"nowhere/b", "/nowhere/a", false},      // a relative root names no place
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    EXPECT_EQ(other_project_notice(row.stored, row.project, "/opt/q/fer").has_value(), row.due);
  }
}

TEST(RootNotice, TheCommandQuotesWhatTheShellWouldSplitOrExpand) {
  EXPECT_EQ(other_project_notice("/p/a", "/p/b-1.2_x+y", "/opt/q/fer"),
            "the stored graph was scanned from /p/a, not /p/b-1.2_x+y (one graph serves every "
            "project); to switch it, run: /opt/q/fer scan --root /p/b-1.2_x+y");
  const auto line = other_project_notice("/p/a", "/p/it's $HOME", "/opt/my q/fer");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->substr(line->find("run: ")), "run: '/opt/my q/fer' scan --root '/p/it'\\''s $HOME'");
}

// A stored root is anyone's text: every control character in it, DEL too,
// reaches the terminal as "?", while printable and non-ASCII bytes stay.
TEST(RootNotice, ControlCharactersOfAStoredRootAreShownAsQuestionMarks) {
  const struct {
    const char* stored;
    const char* shown;
  } rows[] = {
      {"/p/a\nb", "/p/a?b"},
      {"/p/a\rb\tc", "/p/a?b?c"},
      {"/p/\x1b[2Jx", "/p/?[2Jx"},
      {"/p/a\x7f" "b", "/p/a?b"},
      {"/p/a\x1f", "/p/a?"},
      {"/p/a b~", "/p/a b~"},
      {"/p/caf\xc3\xa9\xe2\x80\xa8", "/p/caf\xc3\xa9\xe2\x80\xa8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    const auto line = other_project_notice(row.stored, "/q/x", "/opt/q/fer");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->substr(0, line->find(", not ")), std::string("the stored graph was scanned from ") + row.shown);
  }
  // The project root in the command too, quoted as the "?" asks.
  const auto line = other_project_notice("/p/a", "/q/a\x7f" "b", "/opt/q/fer");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->substr(line->find("run: ")), "run: /opt/q/fer scan --root '/q/a?b'");
}


// A stored root that cannot be resolved (its links loop, or it holds a NUL
// the system would cut it at) says nothing certain about where the graph
// came from: no line.
TEST(RootNotice, NoneForAStoredRootThatCannotBeResolved) {
  quorvel::testing::TempDir t;
  std::filesystem::create_symlink("loop", t / "loop");
  EXPECT_EQ(other_project_notice((t / "loop/p").string(), t / "q", "/opt/q/fer"), std::nullopt);
  EXPECT_EQ(other_project_notice(std::string("/p/a\0b", 6), "/q/x", "/opt/q/fer"), std::nullopt);
  EXPECT_TRUE(other_project_notice((t / "p").string(), t / "q", "/opt/q/fer").has_value());
}

}  // namespace
}  // namespace quorvel::fer
