// The at-risk selection and the ranking: the first key of a path decides,
// directory targets take the files inside them, and the indexed selection
// agrees with the direct comparison.
#include "quorvel/revertward/ranking.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/selection_testing_internal.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

TEST_F(SelectAtRisk, FirstEqualKeyDecidesAndTargetsAreNotMerged) {
  const std::string app = (root() / "src/app.ts").string();
  using V = std::vector<std::string>;
  // The first spelling of a file decides, whatever a later one scores.
  EXPECT_EQ(select({app}, attention({{"src/app.ts", 2.0}, {"./src/app.ts", 9.0}})), V{});
  EXPECT_EQ(select({app}, attention({{"./src//app.ts", 4.0}, {"src/app.ts", 1.0}})), V{"./src//app.ts"});
  // An absolute key matches whatever the project root is.
  EXPECT_EQ(select({app}, attention({{app, 5.0}})), V{app});
  // A target named twice is at risk twice; an unlogged target not at all.
  EXPECT_EQ(select({app, "missing/x.ts", app}, attention({{"src/app.ts", 4.0}})),
            (V{"src/app.ts", "src/app.ts"}));
  // A key that cannot be resolved is compared as formed, like such a target;
  // a key's tilde is not expanded.
  fs::create_symlink("loop", root() / "loop");
  InDir in(root());
  EXPECT_EQ(select({"loop//f"}, attention({{"loop/./f", 6.0}})), V{"loop/./f"});
  EXPECT_EQ(select({"~no_such_user_qv/f"}, attention({{"~no_such_user_qv/f", 6.0}})), V{});
}

TEST_F(SelectAtRisk, DirectoryTargetTakesTheFilesInsideIt) {
  InDir in(root());
  const Attention a = attention({{"other.ts", 9.0}, {"src/lib/u.ts", 5.0}, {"srcx/c.ts", 9.0},
                                 {"./src/lib/u.ts", 9.0}, {"src/app.ts", 6.0}, {"src/gone.ts", 3.0}});
  using V = std::vector<std::string>;
  EXPECT_EQ(select({"./src"}, a), (V{"src/lib/u.ts", "src/app.ts"}));
  EXPECT_EQ(select({"src/"}, a), (V{"src/lib/u.ts", "src/app.ts"}));
  EXPECT_EQ(select({"."}, a), (V{"other.ts", "src/lib/u.ts", "srcx/c.ts", "src/app.ts"}));
  // A file path and a path that does not exist still compare as equal paths only.
  EXPECT_EQ(select({"src/app.ts", "src/gone"}, a), V{"src/app.ts"});
}

TEST_F(SelectAtRisk, IndexedSelectionMatchesTheDirectComparison) {
  fs::create_directory_symlink("src", root() / "link");
  fs::create_symlink("loop", root() / "loop");
  plant_links(root());
  InDir in(root());
  const std::string abs = root().string();
  // Targets and keys that meet in every way a path comparison can: equal
  // under other spellings, inside a directory (the root, "/" and a link to
  // one included), a prefix that is not a component, unresolvable texts
  // compared as formed (with two leading slashes kept), and no match.
  const std::vector<std::string> target_pool = {
      "src", "./src/", "src/lib", ".", "/", abs, abs + "//src/", "srcx", "sr", "src/app.ts", "./src//app.ts",
      "src/app.ts/", "link", "link/app.ts", "link/../other.ts", "other.ts", "missing/x.ts", "loop/f", "loop",
      "~no_such_user_qv/f", "", "..", "src/..", "docs/alias.ts", "docs/lib", "docs/dangling.ts", "x.ts"};
  const std::vector<std::string> key_pool = {
      "src/app.ts", "./src/app.ts", "src/lib/u.ts", "srcx/c.ts", "other.ts", abs + "/src/app.ts", "link/app.ts",
      "loop/./f", "/" + abs + "/loop/f", "../p/src/app.ts", "/", ".", "src", "sr/x", "src/gone.ts",
      "~no_such_user_qv/f", "src/lib/../app.ts", "srcx", "docs/alias.ts", "docs/dangling.ts", "docs/lib/u.ts",
      "docs/lib/../app.ts", "link/../other.ts", "docs/loop", "docs/loop/f", "app.ts", "docs/u.ts", "deep/x/app.ts",
      "//" + abs + "/src/app.ts", "docs/alias.ts/"};
  const std::vector<std::string> roots = {abs, abs + "/src", "/"};
  std::mt19937 rng(7);
  auto pick = [&rng](const std::vector<std::string>& pool) { return pool[rng() % pool.size()]; };
  const double scores[] = {1.0, 3.5, 4.0, 6.0, 6.0, 9.0};
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> targets(rng() % 7);
    for (std::string& t : targets) t = pick(target_pool);
    Attention a;
    for (std::size_t k = rng() % 8; k > 0; --k) {
      AttentionRecord& r = a.at(pick(key_pool));
      r.score = scores[rng() % std::size(scores)];
      r.edits = static_cast<std::int64_t>(rng() % 4);
    }
    SCOPED_TRACE(n);
    expect_as_reference(targets, pick(roots), a, key_pool);
  }
}

TEST_F(SelectAtRisk, ManyRepeatedAndDistinctTargetsSelectAsTheyWouldOneByOne) {
  InDir in(root());
  const Attention a = attention({{"src/app.ts", 6.0}, {"./src/lib/u.ts", 9.0}, {"other.ts", 4.0},
                                 {"src/lib/u.ts", 6.0}, {"srcx/c.ts", 5.0}, {"src/low.ts", 1.0}});
  // Thousands of new files, with logged files and directories among them
  // again and again: every repetition is at risk again, in target order.
  std::vector<std::string> targets;
  for (int i = 0; i < 3000; ++i) {
    targets.push_back("src/new" + std::to_string(i) + ".ts");
    if (i % 3 == 0) targets.emplace_back("./src/app.ts");
    if (i % 5 == 0) targets.emplace_back("src");
    if (i % 7 == 0) targets.emplace_back("src/lib/");
    if (i == 2500) targets.emplace_back("other.ts");
  }
  expect_as_reference(targets, root().string(), a, {"src/new7.ts", "src/app.ts", "srcx/c.ts", "src/lib/u.ts"});
  // Repeated past the size of the top, which then holds one file four times.
  expect_as_reference(std::vector<std::string>(5, "./src/app.ts"), root().string(), a, {});
  expect_as_reference(std::vector<std::string>(5, "src/lib"), root().string(), a, {});
  EXPECT_EQ(select_at_risk(targets, root().string(), a, nullptr).size(), 1000u + 600u * 2 + 429u + 1u);
}

// A directory target takes every file inside it, and keys through a link
// to a deep directory each name a path thousands of bytes long: the
// ranking walks each key's path when it needs it rather than holding them
// all, and still takes the first key of each file.
TEST_F(SelectAtRisk, RankingHoldsNoKeysPathsThroughALinkToADeepDirectory) {
  std::string deep;
  for (int i = 0; i < 10; ++i) deep += (i ? "/" : "") + std::string(200, 'd');
  fs::create_directories(root() / "src" / deep);
  fs::create_directory_symlink(deep, root() / "src/L");
  InDir in(root());
  Attention a;
  for (int i = 0; i < 2000; ++i) {
    const std::string f = "src/L/f" + std::to_string(i % 1000);
    a.at(i < 1000 ? f : "./" + f).score = 1.0 + i % 7;  // a later spelling of each, which never decides
  }
  a.at("src/app.ts").score = 8.0;
  const Ranking r = rank_at_risk({"src", "./src/L/f3"}, root().string(), a, nullptr);
  EXPECT_EQ(show(r.top), show(rank(reference_select({"src", "./src/L/f3"}, root().string(), a)).top));
  EXPECT_LT(r.held_path_bytes, std::size_t{16} << 10);  // all of them: 2 MiB

  // Keys are grouped by their paths' hashes and told apart exactly: with
  // every hash equal, the answers stay the reference's.
  set_ranking_hash_for_testing([](std::string_view) { return std::uint64_t{7}; });
  Attention few;
  for (const char* k : {"src/app.ts", "./src/lib/u.ts", "./src/app.ts", "srcx/c.ts", "src/lib/u.ts", "src/L/f1"}) {
    few.at(k).score = 4.0 + std::strlen(k) % 3;
  }
  for (const std::vector<std::string>& targets :
       {std::vector<std::string>{"src"}, {"."}, {"src/app.ts", "src/lib/u.ts", "src/app.ts"}}) {
    EXPECT_EQ(show(select_at_risk(targets, root().string(), few, nullptr)),
              show(reference_select(targets, root().string(), few)));
  }
  set_ranking_hash_for_testing(nullptr);
}

// Nested directory targets each hold every key inside the innermost: the
// ranking keeps only each directory's best four, which is all a top of
// four can take, and gives the full list's answer.
TEST_F(SelectAtRisk, NestedDirectoryTargetsKeepFourEntriesEach) {
  std::string deep = "s";
  std::vector<std::string> targets = {"src/app.ts"};
  for (int i = 0; i < 10; ++i) {
    deep += "/d";
    targets.push_back(deep);
  }
  fs::create_directories(root() / deep);
  InDir in(root());
  Attention a;
  a.at("src/app.ts").score = 6.0;
  for (int i = 0; i < 100; ++i) {
    AttentionRecord& r = a.at(deep + "/f" + std::to_string(i));
    r.score = 3.0 + i % 5;  // ties, and some below the threshold
    r.edits = i % 3;
  }
  std::reverse(targets.begin(), targets.end());
  const Ranking r = rank_at_risk(targets, root().string(), a, nullptr);
  const Ranking want = rank(reference_select(targets, root().string(), a));
  EXPECT_EQ(show(r.top), show(want.top));
  EXPECT_EQ(r.max_edits, want.max_edits);
  EXPECT_LE(r.held_directory_entries, 10u * kTopFiles);  // the whole lists: 10 * 80
  EXPECT_EQ(select_at_risk(targets, root().string(), a, nullptr).size(), 1u + 10u * 80u);
}

TEST(Rank, StableDescendingTopFourAndTheirEdits) {
  std::vector<AtRisk> at_risk;
  const std::pair<double, std::int64_t> rows[] = {{9.0, 1}, {6.0, 1}, {8.0, 0}, {6.0, 1}, {5.0, 7}};
  for (std::size_t i = 0; i < 5; ++i) {
    at_risk.push_back({"f" + std::to_string(i), {rows[i].first, 0, rows[i].second, 0}});
  }
  const Ranking r = rank(at_risk);
  std::vector<std::string> order;
  for (const AtRisk& e : r.top) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::string>{"f0", "f2", "f1", "f3"}));
  EXPECT_EQ(r.max_edits, 1);  // the 5.0 entry's seven edits are not in the top
}

}  // namespace
}  // namespace quorvel::revertward
