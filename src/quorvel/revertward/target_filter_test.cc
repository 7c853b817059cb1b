// The log's filter: the keys it keeps are those the selection could take,
// each link expanded once per call, and only the first spelling of a path
// gets a record.
#include "quorvel/revertward/target_filter.h"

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

// A log can name a million files: a key is walked through the call's tree
// (links followed there), and resolved on its own only where the tree
// cannot walk it (links that loop, a NUL). The answers are the direct
// comparison's, for file and directory targets alike.
TEST_F(SelectAtRisk, FilterResolvesOnlyKeysTheTreeCannotWalk) {
  fs::create_directory_symlink("src", root() / "link");
  fs::create_symlink("loop", root() / "loop");
  plant_links(root());
  InDir in(root());
  const std::string abs = root().string();
  // Equal as text, the same name elsewhere, absent, stepping back, below a
  // file, the whole tree; and through links, which the tree follows.
  std::vector<std::string> walked = {"src/app.ts", abs + "/src/app.ts", "//" + abs + "/src/app.ts", "deep/x/app.ts",
                                     "other.ts",   "srcx/c.ts",         "docs/u.ts",                  "src/lib/../app.ts",
                                     "missing/../src/app.ts", "other.ts/x", "src/lib/u.ts", "/", "..", "~no_such_user_qv/f",
                                     "link/app.ts",      "docs/alias.ts",          "docs/lib/../app.ts",
                                     "docs/dangling.ts", "missing/../link/app.ts", "docs/alias.ts/..", "link/../other.ts",
                                     "src/app.ts/x", "src/app.ts/x/../../app.ts", "link/app.ts/x/y/../.."};
  for (int i = 0; i < 300; ++i) walked.push_back("src/new" + std::to_string(i) + ".ts");
  // A loop, and a NUL, which resolution itself must judge.
  const std::vector<std::string> resolved = {"docs/loop/x", "docs/loop/../src/app.ts", std::string("a\0b", 3)};
  const std::vector<std::vector<std::string>> target_sets = {
      {"src/app.ts"}, {"./link/app.ts", "missing/x.ts"}, {"src/lib"}, {"."}, {"docs"}, {"docs/lib"}};
  for (const std::vector<std::string>& targets : target_sets) {
    SCOPED_TRACE(targets.front());
    TargetFilter filter(targets, abs, nullptr);
    for (const std::string& key : walked) EXPECT_EQ(filter(key), reference_keeps(targets, abs, key)) << key;
    EXPECT_EQ(filter.resolved_keys(), 0u);
    for (const std::string& key : resolved) EXPECT_EQ(filter(key), reference_keeps(targets, abs, key)) << key;
    EXPECT_EQ(filter.resolved_keys(), resolved.size());
  }
}

// A link's expansion is known once per call, for the targets and every
// key: keys that each reach a chain of long links by another spelling, and
// a project root that itself passes a link, cost no walk of a link each.
TEST_F(SelectAtRisk, EachLinkIsExpandedOncePerCallForTargetsAndKeys) {
  fs::create_directory(root() / "s");
  std::string round_about;
  for (int i = 0; i < 40; ++i) round_about += "s/../";
  constexpr int kLinks = 5;
  for (int i = 0; i < kLinks; ++i) {
    fs::create_symlink(round_about + (i + 1 < kLinks ? "c" + std::to_string(i + 1) : std::string(".")),
                       root() / ("c" + std::to_string(i)));
  }
  fs::create_directory_symlink("p", tmp_ / "via");
  InDir in(root());
  for (const std::string& root_text : {root().string(), (tmp_ / "via").string(), std::string(".")}) {
    SCOPED_TRACE(root_text);
    const NormalTargets targets = normal_targets({"c0/src/app.ts", "./src/lib"}, nullptr);
    TargetFilter filter(targets, root_text);
    for (int i = 0; i < 300; ++i) {
      for (const std::string& key : {"x" + std::to_string(i) + "/../c0/src/app.ts",
                                     "c" + std::to_string(i % kLinks) + "/src/lib/n" + std::to_string(i),
                                     "src/n" + std::to_string(i)}) {
        ASSERT_EQ(filter(key), reference_keeps({"c0/src/app.ts", "./src/lib"}, root_text, key)) << key;
      }
    }
    EXPECT_EQ(filter.resolved_keys(), 0u);
    // The chain once, and the root's own link once where it has one.
    EXPECT_EQ(filter.links_expanded(), kLinks + (root_text == (tmp_ / "via").string() ? 1u : 0u));
  }
}

// Only the first spelling of a path (in the order of the records) can
// decide, so later spellings get no record: a log of thousands of
// spellings keeps one per path, for file and directory targets alike, and
// the selection is the document's. A path is taken only by a record: a
// first spelling whose action does not count takes nothing (a long text
// is judged before its kind is known), a repeated `actions` frees every
// path, and a long key known only in part keeps its record as before.
TEST_F(SelectAtRisk, LaterSpellingsOfAPathGetNoRecord) {
  fs::create_directory_symlink("src", root() / "link");
  InDir in(root());
  const std::string abs = root().string();
  const std::string long_way = [] {
    std::string w;
    while (w.size() < 70000) w += "a/../";  // longer than the reader's held texts
    return w;
  }();
  std::string spellings;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& f : {"x" + n + "/../src/app.ts", "./src/" + n + "/../app.ts", "src//lib/" + n + "/../u.ts",
                                 abs + "/link/" + n + "/../app.ts", "link/lib/./" + n + "/../u.ts"}) {
      spellings += ", " + logged_action("read", f);
    }
  }
  // Longer than every target below an absent name: walked only in part.
  const std::string capped = "src/" + std::string(300, 'c') + "/" + std::string(300, 'c');
  const std::string head = logged_action("nope", long_way + "src/app.ts");
  const std::string logs[] = {
      // The first spelling of src/app.ts is a long one of an action that
      // does not count; the next spelling takes the path.
      "{\"actions\": [" + head + ", " + logged_action("register_edit", "./src/app.ts") + spellings + ", " +
          logged_action("register_edit", long_way + "src/app.ts") + ", " + logged_action("register_edit", "src/app.ts") + "]}",
      // A long first spelling that counts.
      "{\"actions\": [" + logged_action("register_edit", long_way + "src/app.ts") + spellings + "]}",
      // The records of a first `actions` are dropped, and with them the paths they took.
      "{\"actions\": [" + logged_action("register_edit", "src/app.ts") + ", " + logged_action("read", "src/lib/u.ts") +
          "], \"actions\": [" + logged_action("read", "other.ts") + spellings + "]}",
      // Long keys known only in part, each kept as before (these two differ
      // past the longest target).
      "{\"actions\": [" + logged_action("register_edit", capped) + ", " + logged_action("register_edit", capped.substr(0, 305) + std::string(300, 'd')) + ", " +
          logged_action("register_edit", "src/app.ts") + ", " + logged_action("register_edit", capped) + "]}",
  };
  const std::vector<std::vector<std::string>> target_sets = {
      {"src/app.ts"}, {"src/lib/u.ts", "./link/app.ts"}, {"src"}, {"link", "src/app.ts"}, {"."}};
  const std::size_t want_records[][5] = {{1, 2, 2, 2, 2}, {1, 2, 2, 2, 2}, {1, 2, 2, 2, 3}, {1, 1, 3, 3, 3}};
  for (std::size_t l = 0; l < std::size(logs); ++l) {
    const std::optional<Attention> all = by_document(logs[l]);
    ASSERT_TRUE(all);
    for (std::size_t t = 0; t < target_sets.size(); ++t) {
      SCOPED_TRACE(std::to_string(l) + " " + target_sets[t].front());
      TargetFilter filter(target_sets[t], abs, nullptr);
      const std::optional<Attention> kept = by_filtered_stream(logs[l], filter);
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->entries().size(), want_records[l][t]);
      EXPECT_EQ(show(select_at_risk(target_sets[t], abs, *kept, nullptr)),
                show(select_at_risk(target_sets[t], abs, *all, nullptr)));
    }
  }
  // Asked again, a later spelling is refused again (the table remembers
  // refused texts only up to a bound); the first one stays kept.
  TargetFilter filter({"src/app.ts", "src/lib"}, abs, nullptr);
  EXPECT_TRUE(filter.first_spelling("./src/lib/u.ts"));
  filter.take();
  EXPECT_TRUE(filter.first_spelling("src/app.ts"));
  filter.take();
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(filter.first_spelling("link/app.ts"));
    EXPECT_FALSE(filter.first_spelling("src/lib/../lib/u.ts"));
    EXPECT_TRUE(filter("link/app.ts"));  // still a key the targets can take
  }
  EXPECT_TRUE(filter.first_spelling("src/lib/v.ts"));  // answered, not taken
  EXPECT_TRUE(filter.first_spelling("src/lib/v.ts"));
  EXPECT_EQ(filter.taken_paths(), 2u);  // src/lib/u.ts and src/app.ts
  filter.forget_taken();
  EXPECT_TRUE(filter.first_spelling("link/app.ts"));
  EXPECT_TRUE(filter.first_spelling("src/lib/../lib/u.ts"));

  // Paths inside a directory are taken up to a byte budget; past it a
  // path is not taken, and its later spellings keep records.
  std::string distinct;
  for (int i = 0; i < 40; ++i) distinct += ", " + logged_action("read", "src/n" + std::to_string(i));
  const std::string log = "{\"actions\": [" + distinct.substr(2) + spellings + "]}";
  const std::size_t one = (abs + "/src/n10").size() + sizeof(std::size_t) + 24;
  TargetFilter small({"src"}, abs, nullptr);
  small.set_taken_bytes_for_testing(30 * one - 10);  // src/n0 to src/n29 exactly
  const std::optional<Attention> kept = by_filtered_stream(log, small);
  ASSERT_TRUE(kept);
  EXPECT_EQ(small.taken_paths(), 30u);  // 10 of the 40, and the two paths of the spellings, not taken
  EXPECT_EQ(kept->entries().size(), 40u + 5 * 1000u);  // every spelling
  EXPECT_EQ(show(select_at_risk({"src"}, abs, *kept, nullptr)), show(select_at_risk({"src"}, abs, *by_document(log), nullptr)));
}

// Targets past the coded budget alternate between two links to long
// absent paths, so that no two neighbours share much: each is normalised
// again only when a key of its path's size asks for it (the filter) or
// could equal it (the ranking), and the answers stay the direct ones.
TEST_F(SelectAtRisk, TargetsPastTheBudgetAreReadOnlyWhenAKeyOfTheirSizeAsks) {
  std::string far = (tmp_ / "absent").string();
  for (int i = 0; i < 10; ++i) far += "/" + std::string(200, 'q');
  fs::create_symlink(far + "1", root() / "L1");
  fs::create_symlink(far + "2", root() / "L2");
  InDir in(root());
  std::vector<std::string> targets;
  for (int i = 0; i < 2000; ++i) targets.push_back("L" + std::to_string(i % 2 + 1) + "/" + std::to_string(1000 + i));
  targets.emplace_back("src/app.ts");
  const std::string spelled = far + "1/2002";  // a key that spells a target (L1/2002) without its link
  const Attention a = attention({{"src/app.ts", 8.0}, {"other.ts", 9.0}, {spelled, 6.0}});
  const NormalTargets normal = normal_targets(targets, nullptr, 4096);
  ASSERT_LT(normal.coded(), 10u);
  TargetFilter filter(normal, root().string());
  for (const char* key : {"src/app.ts", "other.ts", "./src/app.ts"}) {
    EXPECT_EQ(filter(key), reference_keeps(targets, root().string(), key)) << key;
  }
  EXPECT_EQ(normal.normalised_again(), 1u);  // src/app.ts: the others have no key of their size
  EXPECT_TRUE(filter(spelled));
  // The targets of that size not held coded, once (four-digit names, one size).
  EXPECT_EQ(normal.normalised_again(), 1 + 2000 - normal.coded());
  EXPECT_TRUE(filter(spelled));
  EXPECT_EQ(normal.normalised_again(), 1 + 2000 - normal.coded());

  const NormalTargets fresh = normal_targets(targets, nullptr, 4096);
  const Ranking r = rank_at_risk(fresh, root().string(), attention({{"src/app.ts", 8.0}, {"other.ts", 9.0}}));
  EXPECT_EQ(show(r.top), show(rank(reference_select(targets, root().string(), attention({{"src/app.ts", 8.0}, {"other.ts", 9.0}}))).top));
  EXPECT_EQ(fresh.normalised_again(), 1u);  // src/app.ts
  const Ranking with_spelled = rank_at_risk(fresh, root().string(), a);
  EXPECT_EQ(show(with_spelled.top), show(rank(reference_select(targets, root().string(), a)).top));
}

}  // namespace
}  // namespace quorvel::revertward
