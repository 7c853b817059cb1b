/*
 * Tests the debt score, its colour and label bands, and the fix roadmap on report maps built by
 * hand. The helpers build reports holding only the keys a case needs, so each score case isolates
 * one term; with the key absent, coverage counts as 100. The score cases walk each term across its
 * divisor and its cap, and two combined reports check the cap at 100 and a sum just below it. The
 * roadmap test checks the task order, the files picked for each task, and the texts.
 */
#include "quorvel/audit/debt.h"

#include <gtest/gtest.h>

#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::line;

// A result with `n` placeholder findings under `key` (each naming file fK).
json::Array findings(int n, const std::string& prefix = "f") {
  json::Array out;
  // Only a file key is given, the one field file_of reads; the score looks at counts alone. The
  // prefix shows in the roadmap which entries were picked, such as r0, r1, r2.
  for (int i = 0; i < n; ++i) out.push_back(json::Object{{"file", prefix + std::to_string(i)}});
  return out;
}

// Every other term is zero and the absent coverage costs nothing, so the score is this key's term
// alone.
json::Object with(const std::string& key, int n) { return json::Object{{key, findings(n)}}; }

// Example: coverage(45) scores 60 - 45 = 15.
json::Object coverage(int pct, json::Array untested = {}) {
  return json::Object{{"test_coverage", json::Object{{"coverage_pct", pct}, {"untested", std::move(untested)}}}};
}

TEST(DebtScore, SevenCappedTerms) {
  struct Case {
    json::Object r;
    int score;
  };
  const Case cases[] = {
      {{}, 0},
      {coverage(100), 0},   {coverage(60), 0},  {coverage(59), 1},  {coverage(45), 15}, {coverage(0), 60},
      {with("dead_exports", 2), 0},  {with("dead_exports", 3), 1},  {with("dead_exports", 44), 14},
      {with("dead_exports", 45), 15}, {with("dead_exports", 90), 15},
      {with("circular_deps", 4), 8}, {with("circular_deps", 5), 10}, {with("circular_deps", 11), 10},
      {with("copy_paste", 4), 8},    {with("copy_paste", 6), 10},
      {with("db_in_routes", 5), 5},  {with("db_in_routes", 9), 5},
      {with("todos", 3), 0},         {with("todos", 4), 1},          {with("todos", 20), 5}, {with("todos", 40), 5},
      {with("missing_error_handling", 2), 0}, {with("missing_error_handling", 3), 1},
      {with("missing_error_handling", 15), 5},
  };
  for (const Case& c : cases) EXPECT_EQ(debt_score(c.r).as_int(), c.score) << line(c.r);
  // 60 from zero coverage plus 15, 10, 10, 5, 5 and 5 from the capped lists.
  json::Object worst = coverage(0);
  for (const char* k : {"dead_exports", "circular_deps", "copy_paste", "db_in_routes", "todos", "missing_error_handling"})
    worst.set(k, findings(50));
  EXPECT_EQ(debt_score(worst).as_int(), 100);  // 110 capped
  // 59 + 15 + 10 + 10 + 1 + 3 + 1 = 99 stays 99.
  json::Object ninety_nine = coverage(1);
  ninety_nine.set("dead_exports", findings(45));
  ninety_nine.set("circular_deps", findings(5));
  ninety_nine.set("copy_paste", findings(5));
  ninety_nine.set("db_in_routes", findings(1));
  ninety_nine.set("todos", findings(13));
  ninety_nine.set("missing_error_handling", findings(3));
  EXPECT_EQ(debt_score(ninety_nine).as_int(), 99);
  // A test_coverage that is a list instead of a map raises through coverage_of.
  EXPECT_THROW(debt_score(json::Object{{"test_coverage", json::Array{}}}), AuditError);
}

TEST(DebtScore, ColourAndLabelBands) {
  // Each band edge with its neighbour: 29 and 30, 59 and 60.
  const std::tuple<int, const char*, const char*> cases[] = {
      {0, "green", "LOW"}, {29, "green", "LOW"}, {30, "yellow", "MEDIUM"}, {59, "yellow", "MEDIUM"},
      {60, "red", "HIGH"}, {100, "red", "HIGH"}};
  for (const auto& [s, colour, label] : cases) {
    EXPECT_EQ(debt_color(s), colour) << s;
    EXPECT_EQ(debt_label(s), label) << s;
  }
}

TEST(FixRoadmap, TasksInFixedOrderWithTheirTexts) {
  // An empty report counts as 100% coverage, so there is no task.
  EXPECT_EQ(line(fix_roadmap({})), "[]");
  // Exactly 50 is not below 50.
  EXPECT_EQ(line(fix_roadmap(coverage(50))), "[]");
  // The first three untested entries are kept as stored, duplicate a.ts included; c.ts is the
  // fourth and is dropped.
  EXPECT_EQ(line(fix_roadmap(coverage(49, json::Array{"a.ts", "b.ts", "a.ts", "c.ts"}))),
            R"([{"week": 1, "label": "Add tests to largest untested modules", "files": ["a.ts", "b.ts", "a.ts"], )"
            R"("why": "Only 49% test coverage"}])");
  // An empty untested list still gives the task, with no files.
  EXPECT_EQ(line(fix_roadmap(coverage(3))),
            R"([{"week": 1, "label": "Add tests to largest untested modules", "files": [], )"
            R"("why": "Only 3% test coverage"}])");

  json::Object all = coverage(10);
  // Five DB findings, but only the first three files are listed.
  all.set("db_in_routes", findings(5, "r"));
  // Three groups in one file give one file; a fourth group still counts.
  json::Array groups;
  for (int i = 0; i < 4; ++i)
    groups.push_back(json::Object{{"symbols", json::Array{json::Object{{"file", "u.ts"}}, json::Object{{"file", "u.ts"}}}}});
  all.set("copy_paste", groups);
  // The first two cycles give a, b, c, d, e, which the cap cuts to four ids; the third cycle is
  // never read.
  all.set("circular_deps", json::Array{json::Array{"a", "b", "c"}, json::Array{"c", "d", "e"}, json::Array{"x", "y"}});
  all.set("dead_exports", findings(5, "d"));
  all.set("missing_error_handling", findings(1, "m"));
  all.set("todos", findings(9));
  const json::Array tasks = fix_roadmap(all);
  ASSERT_EQ(tasks.size(), 6u);
  std::vector<std::string> rows;
  for (const auto& t : tasks) {
    const json::Object& o = t.as_object();
    rows.push_back(line(o.at("week")) + " " + o.at("label").as_string() + " " + line(o.at("files")) + " " +
                   o.at("why").as_string());
  }
  // The rows follow the fixed order, so the week-3 dead-export task comes before the week-2
  // error-handling task.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"(1 Add tests to largest untested modules [] Only 10% test coverage)",
                      R"(1 Move DB calls out of route handlers ["r0", "r1", "r2"] Direct DB in routes = no separation of concerns, untestable)",
                      "2 Extract duplicated functions to shared util [\"u.ts\"] 4 duplicate function group(s) \u2014 single bug fix = fix everywhere",
                      R"(2 Break circular imports ["a", "b", "c", "d"] Circular deps prevent tree-shaking and cause init-order bugs)",
                      R"(3 Remove 5 dead exports ["d0", "d1", "d2", "d3"] Dead code increases bundle size and confuses readers)",
                      R"(2 Add error handling to 1 external call(s) ["m0"] Unhandled network/RPC errors cause silent failures in production)",
                  }));
  // Four dead exports give no task.
  EXPECT_EQ(line(fix_roadmap(with("dead_exports", 4))), "[]");
}

}  // namespace
}  // namespace quorvel::audit
