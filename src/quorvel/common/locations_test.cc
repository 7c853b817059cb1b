// The shared locations built from an explicit base directory and environment.
#include "quorvel/common/locations.h"
#include "support/testing.h"

#include <gtest/gtest.h>

namespace quorvel::locations {
namespace {

TEST(Locations, DerivedFromTheBaseDirectoryAndTheEnvironment) {
  const quorvel::testing::TempDir tmp;
  fs::create_directory(tmp / "proj");
  // Moves the working directory into tmp, so relative values and default_root resolve against it.
  const quorvel::testing::InDir in(tmp.path());

  // Both variables unset: every file hangs off bin/data and the root is the working directory.
  const Locations plain = for_base_dir(tmp / "bin", Environment{});
  EXPECT_EQ(plain.data_dir, tmp / "bin" / "data");
  EXPECT_EQ(plain.graph_json, tmp / "bin" / "data" / "info_graph.json");
  EXPECT_EQ(plain.action_log, tmp / "bin" / "data" / "action_events.jsonl");
  EXPECT_EQ(plain.token_log, tmp / "bin" / "data" / "token_usage.jsonl");
  EXPECT_EQ(plain.capability_index, tmp / "bin" / "data" / "functionality_index.md");
  EXPECT_EQ(plain.default_root, tmp.path());

  // An empty root variable counts as unset; a relative one is resolved.
  EXPECT_EQ(for_base_dir(tmp / "bin", Environment{std::nullopt, ""}).default_root, tmp.path());
  // "idx.md" resolves against the working directory to tmp/idx.md; "proj/." resolves to tmp/proj,
  // the trailing dot dropped.
  const Locations set = for_base_dir(tmp / "bin", Environment{"idx.md", "proj/."});
  EXPECT_EQ(set.default_root, tmp / "proj");
  EXPECT_EQ(set.capability_index, tmp / "idx.md");
}

TEST(Locations, ProcessLocationsSitBesideTheRunningProgram) {
  // Compares against the canonical path of /proc/self/exe, so this test depends on Linux's /proc.
  EXPECT_EQ(for_process().base_dir, fs::canonical("/proc/self/exe").parent_path());
}

TEST(Locations, CapabilityIndexFromTheVariableOrTheDataDirectory) {
  const quorvel::testing::TempDir tmp;
  const fs::path& dir = tmp.path();
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const quorvel::testing::InDir in(dir);

  // dir/link/../data resolves to dir/data, so the default index name lands there.
  EXPECT_EQ(capability_index_for(std::nullopt, dir / "link" / ".." / "data"),
            dir / "data" / "functionality_index.md");
  EXPECT_EQ(capability_index_for(std::string(""), dir / "data"), dir);  // set but empty
  EXPECT_EQ(capability_index_for(std::string("rel/x.md"), dir / "data"), dir / "rel" / "x.md");
  // A tilde is not expanded: it is a plain relative component under the working directory.
  EXPECT_EQ(capability_index_for(std::string("~/x.md"), dir / "data"), dir / "~" / "x.md");
  // The link component is followed, so the path lands under real, not link.
  EXPECT_EQ(capability_index_for(std::string("link/idx.md"), dir / "data"),
            dir / "real" / "idx.md");
}

}  // namespace
}  // namespace quorvel::locations
