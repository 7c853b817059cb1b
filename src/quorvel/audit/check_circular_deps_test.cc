#include <gtest/gtest.h>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::graph;
using testing::line;

// Edges as "FROM>TO" ("FROM>TO@rel" for another relation than imports).
json::Value edges(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& e : list) {
    const auto gt = e.find('>');
    const auto at = e.find('@');
    const std::string rel = at == std::string::npos ? "imports" : e.substr(at + 1);
    out.push_back(json::Object{{"from", e.substr(0, gt)},
                               {"to", e.substr(gt + 1, at == std::string::npos ? std::string::npos : at - gt - 1)},
                               {"rel", rel}});
  }
  return json::Object{{"edges", std::move(out)}};
}

std::string cycles(const std::vector<std::string>& list) { return line(check_circular_deps(edges(list))); }

TEST(CircularDeps, RecordsEachEdgeBackOntoTheSearchPath) {
  struct Case {
    std::vector<std::string> edges;
    std::string cycles;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"A>B@contains", "B>A@requires"}, "[]"},
      {{"A>B", "B>A@references"}, R"([["A", "B"]])"},
      {{"A>B", "B>C", "C>A"}, R"([["A", "B", "C"]])"},
      // The first source met is the first start id.
      {{"B>C", "C>B", "A>B"}, R"([["B", "C"]])"},
      // Self-edges, empty ends and relation names in another case do not count.
      {{"A>A", "A>", "B>A@Imports", "A>B", "B>A@IMPORTS"}, "[]"},
      {{"A>B", "B>A", "A>B"}, R"([["A", "B"]])"},
      // Successors in first-met order: B before C at A.
      {{"A>B", "B>A", "A>C", "C>B"}, R"([["A", "B"]])"},
      {{"A>C", "C>B", "B>A", "A>B"}, R"([["A", "C", "B"]])"},
      // Import texts are ids only where another edge starts from them.
      {{"src/a.ts>./b", "src/b.ts>./a"}, "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(cycles(c.edges), c.cycles) << ::testing::PrintToString(c.edges);
  // Six edges among three ids: one three-id cycle and two two-id cycles.
  const json::Array six = check_circular_deps(edges({"A>B", "B>C", "C>A", "A>C", "C>B", "B>A"}));
  ASSERT_EQ(six.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& c : six) sizes.push_back(c.as_array().size());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 3}));
}

TEST(CircularDeps, TheLimitOfTenIsTestedOnlyWhenAStepBegins) {
  // Nine two-id cycles first, then a step whose three successors are all on the path.
  std::vector<std::string> list;
  for (int i = 0; i < 9; ++i) {
    list.push_back("p" + std::to_string(i) + ">q" + std::to_string(i));
    list.push_back("q" + std::to_string(i) + ">p" + std::to_string(i));
  }
  for (const char* e : {"X>Y", "Y>Z", "Z>X", "Z>Y", "Z>W", "W>X"}) list.push_back(e);
  // Z's successors: X and Y close cycles (10 and 11); W is entered but stops at once.
  list.push_back("W>Z");
  const json::Array found = check_circular_deps(edges(list));
  EXPECT_EQ(found.size(), 11u);
  EXPECT_EQ(line(found[9]), R"(["X", "Y", "Z"])");
  EXPECT_EQ(line(found[10]), R"(["Y", "Z"])");
  // With three back edges from one step the list reaches 12.
  std::vector<std::string> twelve;
  for (int i = 0; i < 9; ++i) {
    twelve.push_back("p" + std::to_string(i) + ">q" + std::to_string(i));
    twelve.push_back("q" + std::to_string(i) + ">p" + std::to_string(i));
  }
  for (const char* e : {"A>B", "B>C", "C>D", "D>A", "D>B", "D>C"}) twelve.push_back(e);
  EXPECT_EQ(check_circular_deps(edges(twelve)).size(), 12u);
}

TEST(CircularDeps, OnceTenAreRecordedOnlyTheStepThatRecordedTheTenthAddsMore) {
  // A chain m0 > m1 > ... > m39 with a back edge from every id to m0, met
  // after the chain edges: the search runs to m39 and each step, on its way
  // back, finds its edge to m0. Only the first ten of those are recorded;
  // the steps still pending below the tenth add nothing.
  std::vector<std::string> list;
  const int n = 40;
  for (int i = 0; i + 1 < n; ++i) list.push_back("m" + std::to_string(i) + ">m" + std::to_string(i + 1));
  for (int i = 1; i < n; ++i) list.push_back("m" + std::to_string(i) + ">m0@references");
  const json::Array found = check_circular_deps(edges(list));
  ASSERT_EQ(found.size(), 10u);
  for (std::size_t k = 0; k < found.size(); ++k) {
    const json::Array& cycle = found[k].as_array();
    ASSERT_EQ(cycle.size(), std::size_t(n) - k);
    EXPECT_EQ(cycle.front().as_string(), "m0");
    EXPECT_EQ(cycle.back().as_string(), "m" + std::to_string(n - 1 - int(k)));
  }
  // The step that records the tenth keeps its own back edges: m30 closes
  // the tenth cycle through m0 and then two more through m5 and m29, while
  // m29 below it, with an edge to m0 as well, adds nothing.
  list.push_back("m30>m5");
  list.push_back("m30>m29");
  const json::Array more = check_circular_deps(edges(list));
  ASSERT_EQ(more.size(), 12u);
  EXPECT_EQ(more[9].as_array().back().as_string(), "m30");
  EXPECT_EQ(more[10].as_array().front().as_string(), "m5");
  EXPECT_EQ(line(more[11]), R"(["m29", "m30"])");
}

TEST(CircularDeps, OnlyTheFirstThreeHundredSourcesStartASearch) {
  std::vector<std::string> list;
  for (int i = 0; i < 300; ++i) list.push_back("s" + std::to_string(i) + ">t");
  list.push_back("late>other");
  list.push_back("other>late");
  EXPECT_EQ(cycles(list), "[]");
  list.insert(list.begin() + 299, "s299>late");  // now reached from a start id
  EXPECT_EQ(cycles(list), R"([["late", "other"]])");
}

TEST(CircularDeps, ALongChainNeedsNoCallStack) {
  const int n = 100000;
  // Far deeper than a call stack could follow; the 200,000-id chain is in
  // the benchmark. Built as text: the parser is optimised code, a loop of maps in this test is not.
  std::string text = R"({"edges": [)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    text += R"({"rel": "imports", "from": "m)" + std::to_string(i) + R"(", "to": "m)" +
            std::to_string((i + 1) % n) + R"("})";
  }
  text += "]}";
  const json::Array found = check_circular_deps(graph(text));
  ASSERT_EQ(found.size(), 1u);
  const json::Array& cycle = found[0].as_array();
  ASSERT_EQ(cycle.size(), std::size_t(n));
  EXPECT_EQ(cycle.front().as_string(), "m0");
  EXPECT_EQ(cycle.back().as_string(), "m99999");
}

TEST(CircularDeps, NonTextEndsAreErrors) {
  EXPECT_THROW(check_circular_deps(graph(R"({"edges": [{"rel": "imports", "from": "a", "to": ["b"]}]})")), AuditError);
  EXPECT_THROW(check_circular_deps(graph(R"({"edges": [{"rel": "imports", "from": 4, "to": "b"}]})")), AuditError);
  // Empty values of any type are just not a dependency.
  EXPECT_EQ(line(check_circular_deps(graph(R"({"edges": [{"rel": "imports", "from": 0, "to": null}]})"))), "[]");
}

}  // namespace
}  // namespace quorvel::audit
