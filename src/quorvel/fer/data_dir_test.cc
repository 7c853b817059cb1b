// fer's fixed locations and the capability index rule.
#include "quorvel/fer/data_dir.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace quorvel::fer {
namespace {

// The expectations rebuild the paths from /proc/self/exe, so this test needs a /proc file system;
// the capability index is only checked to be absolute, since its variable may be set.
TEST(DataDir, LocationsBesideTheRunningProgram) {
  EXPECT_EQ(BASE_DIR(), fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(DATA_DIR(), BASE_DIR() / "data");
  EXPECT_EQ(GRAPH_JSON(), DATA_DIR() / "info_graph.json");
  EXPECT_EQ(ACTION_LOG(), DATA_DIR() / "action_events.jsonl");
  EXPECT_EQ(TOKEN_LOG(), DATA_DIR() / "token_usage.jsonl");
  EXPECT_TRUE(CAPABILITY_INDEX().is_absolute());
}

TEST(DataDir, CapabilityIndexFromTheVariableOrTheDataDirectory) {
  const quorvel::testing::TempDir tmp;
  const fs::path& dir = tmp.path();
  const fs::path old_cwd = fs::current_path();
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The rule resolves against the current working directory, so the test moves into the temporary
  // one and moves back at the end.
  fs::current_path(dir);

  EXPECT_EQ(capability_index_for(std::nullopt, dir / "link" / ".." / "data"),
            dir / "data" / "functionality_index.md");
  EXPECT_EQ(capability_index_for(std::string(""), dir / "data"), dir);  // set but empty
  EXPECT_EQ(capability_index_for(std::string("rel/x.md"), dir / "data"), dir / "rel" / "x.md");
  // "~" is kept as a plain directory name, not expanded; in the next case a symlink inside the
  // value is followed to its target.
  EXPECT_EQ(capability_index_for(std::string("~/x.md"), dir / "data"), dir / "~" / "x.md");
  EXPECT_EQ(capability_index_for(std::string("link/idx.md"), dir / "data"),
            dir / "real" / "idx.md");

  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace quorvel::fer
