// Structural peer edges: a table of directory listings and the pairs they
// give, plus the order of the result across directories.
#include "quorvel/scanweave_ast/peers.h"

#include <gtest/gtest.h>

namespace quorvel::scanweave_ast {
namespace {

using Ids = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The (from, to) of the first edge of each two-edge pair, after checking
// that the second edge is its reverse.
Pairs pairs_of(const Ids& ids) {
  std::vector<scanweave::Edge> edges = structural_peer_edges(ids);
  Pairs out;
  EXPECT_EQ(edges.size() % 2, 0u);
  for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
    EXPECT_EQ(edges[i].rel, "structural_peer");
    EXPECT_EQ(edges[i + 1], (scanweave::Edge{edges[i].to, edges[i].from, "structural_peer"}));
    out.emplace_back(edges[i].from, edges[i].to);
  }
  return out;
}

TEST(AstPeers, PairsByStemWithinOneDirectory) {
  const struct {
    Ids ids;
    Pairs expected;
  } cases[] = {
      {{}, {}},
      {{"a/routes.ts", "b/middleware.ts"}, {}},  // different directories
      {{"src/api/routes.ts", "src/api/middleware.js"}, {{"src/api/routes.ts", "src/api/middleware.js"}}},
      // The later file matches x, the earlier y: still earlier -> later first.
      {{"router.ts", "handler.ts"}, {{"router.ts", "handler.ts"}}},
      // Two matching rows give one pair.
      {{"route.ts", "middleware.ts"}, {{"route.ts", "middleware.ts"}}},
      {{"x/Services.ts", "x/REPOSITORIES.ts"}, {{"x/Services.ts", "x/REPOSITORIES.ts"}}},
      {{"user.routes.ts", "user.controller.ts", "user.service.ts"}, {}},
      {{"auth.ts", "policy.ts", "policies.ts"}, {{"auth.ts", "policies.ts"}}},
      {{"routes.ts", "dependency.ts", "dep.ts", "deps.ts", "dependencies.ts"},
       {{"routes.ts", "dep.ts"}, {"routes.ts", "deps.ts"}, {"routes.ts", "dependencies.ts"}}},
      {{"routes.ts", "routes.py"}, {}},  // a name never pairs with itself
      {{"d/routes.ts", "d/controller.ts", "d/service.ts"}, {{"d/controller.ts", "d/service.ts"}}},
      {{".eslintrc.json", "model.py", "schema.ts"}, {{"model.py", "schema.ts"}}},
      {{"model\n.py", "schema.py"}, {{"model\n.py", "schema.py"}}},  // "$" also matches before a final newline
  };
  for (const auto& c : cases) EXPECT_EQ(pairs_of(c.ids), c.expected) << ::testing::PrintToString(c.ids);
}

TEST(AstPeers, DirectoriesInFirstSeenOrderAndRepeatsKept) {
  const Ids ids = {"b/model.py", "a/routes.ts", "b/schema.py", "a/guard.ts", "a/routes.ts"};
  EXPECT_EQ(pairs_of(ids), (Pairs{{"b/model.py", "b/schema.py"},
                                  {"a/routes.ts", "a/guard.ts"},
                                  {"a/guard.ts", "a/routes.ts"}}));
}

TEST(AstPeers, LargeDirectoryOfUnmatchedNamesStaysCheap) {
  Ids ids;
  for (int i = 0; i < 20000; ++i) ids.push_back("gen/file" + std::to_string(i) + ".ts");
  ids.push_back("gen/controller.ts");
  ids.push_back("gen/service.ts");
  EXPECT_EQ(pairs_of(ids), (Pairs{{"gen/controller.ts", "gen/service.ts"}}));
}

}  // namespace
}  // namespace quorvel::scanweave_ast
