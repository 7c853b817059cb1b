// The process's record: its locations, and a start-up failure kept for the
// first caller that needs them.
#include "quorvel/fer/context.h"
#include "support/testing.h"

#include <gtest/gtest.h>

namespace quorvel::fer {
namespace {

namespace fs = std::filesystem;

TEST(Context, FromProcessHasTheLocationsBesideTheRunningProgram) {
  const Context ctx = Context::from_process();
  const locations::Locations& loc = ctx.locations();
  EXPECT_EQ(loc.base_dir, fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(loc.data_dir, loc.base_dir / "data");
  EXPECT_EQ(loc.graph_json, loc.data_dir / "info_graph.json");
  EXPECT_TRUE(loc.capability_index.is_absolute());
}

TEST(Context, AFailureAtStartUpIsThrownToEveryCallerThatNeedsTheLocations) {
  const quorvel::testing::TempDir tmp;
  fs::create_directory(tmp / "gone");
  const Context ctx = [&] {
    const quorvel::testing::InDir in(tmp / "gone");
    fs::remove(tmp / "gone");
    return Context::from_process();  // does not throw
  }();

  EXPECT_THROW(ctx.locations(), fs::filesystem_error);
  EXPECT_THROW(Context(ctx).locations(), fs::filesystem_error);  // copies keep it
}

}  // namespace
}  // namespace quorvel::fer
