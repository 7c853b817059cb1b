// The one-call pipeline over a stored graph that another run rewrites in
// place while it is read: one graph's pack or the error, never a mix.
#include <gtest/gtest.h>

#include <string>

#include "quorvel/fer/stored_graph.h"
#include "quorvel/fer/testing_internal.h"
#include "quorvel/packwright/packwright.h"
#include "support/testing.h"

namespace quorvel::packwright {
namespace {

TEST(PackForQuery, AGraphRewrittenOnceIsReadAgainAndOneRewrittenOnEveryReadFails) {
  const quorvel::testing::TempDir tmp;
  const fer::Context ctx(locations::for_base_dir(tmp / "install", {}), std::nullopt, 1);
  const std::filesystem::path graph = ctx.locations().graph_json;
  const std::filesystem::path root = tmp / "project";
  const auto versions = fer::test_support::two_versions();
  quorvel::testing::write_file(graph, versions.first);
  const std::string first = pack_for_query(ctx, "invoice", root);
  quorvel::testing::write_file(graph, versions.second);
  const std::string second = pack_for_query(ctx, "invoice", root);
  ASSERT_NE(first, second);
  // Rewritten during the parse, or before the pack reads its nodes back.
  for (bool after_parse : {true, false}) {
    quorvel::testing::write_file(graph, versions.first);
    {
      const fer::test_support::RewriteWhileRead rewrite(graph, versions, after_parse, 1);
      EXPECT_EQ(pack_for_query(ctx, "invoice", root), second) << after_parse;
      EXPECT_EQ(rewrite.rewrites(), 1) << after_parse;
    }
    quorvel::testing::write_file(graph, versions.first);
    const fer::test_support::RewriteWhileRead rewrite(graph, versions, after_parse, 1000);
    EXPECT_THROW(pack_for_query(ctx, "invoice", root), fer::GraphChanged) << after_parse;
    EXPECT_GE(rewrite.rewrites(), 2) << after_parse;
  }
}

}  // namespace
}  // namespace quorvel::packwright
