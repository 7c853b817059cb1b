#include <gtest/gtest.h>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::graph;
using testing::line;
using testing::TempDir;
using testing::write_file;

std::string files_graph(const std::vector<std::string>& ids) {
  std::string nodes;
  for (const auto& id : ids) {
    if (!nodes.empty()) nodes += ", ";
    nodes += R"({"kind": "file", "id": ")" + id + R"("})";
  }
  return R"({"nodes": [)" + nodes + "]}";
}

json::Object coverage(const std::vector<std::string>& ids, const fs::path& root = "/nonexistent") {
  return check_test_coverage(graph(files_graph(ids)), root);
}

TEST(TestCoverage, MatchesCleanedTestStemsAnywhereIgnoringCase) {
  struct Case {
    std::vector<std::string> ids;
    std::string untested;  // one-line JSON of the untested list
    int total;
  };
  const Case cases[] = {
      {{"src/Button.test.tsx", "src/Button.tsx", "lib/button.js"}, "[]", 2},
      {{"pkg/user_test.go", "cmd/user.go"}, "[]", 1},
      {{"tests/test_utils.py", "src/utils.py", "web/utils.ts"}, "[]", 2},
      // A test file needs no code suffix.
      {{"fixtures/test_data.json", "src/data.py"}, "[]", 1},
      // Directory markers need a "/" in front.
      {{"tests/fixtures.py"}, R"(["tests/fixtures.py"])", 1},
      {{"pkg/tests/fixtures.py"}, "[]", 0},
      // "test_" anywhere makes a test file, also inside a word.
      {{"src/latest_prices.py"}, "[]", 0},
      // The code stem is never cleaned; a test stem loses the trailing marker first.
      {{"models/user_spec.rb"}, R"(["models/user_spec.rb"])", 1},
      {{"pkg/tests/user_spec.rb", "app/user.rb"}, "[]", 1},
      // Cleaning the leading marker first would keep the wrong half and miss "b/test.py".
      {{"a/test_spec.py", "b/test.py"}, "[]", 1},
      // index, main, init and app count as tested; names merely holding them do not.
      {{"Index.tsx", "MAIN.go", "x/init.py", "app.js", "_init_.py", "mainwindow.cc", "app_config.ts"},
       R"(["_init_.py", "mainwindow.cc", "app_config.ts"])", 7},
      {{"README.md", "x.PY"}, "[]", 0},
  };
  for (const Case& c : cases) {
    const json::Object r = coverage(c.ids);
    EXPECT_EQ(line(r.at("untested")), c.untested) << c.ids[0];
    EXPECT_EQ(r.at("total_code_files").as_int(), c.total) << c.ids[0];
  }
  EXPECT_EQ(line(coverage({})), R"({"total_code_files": 0, "tested_files": 0, "coverage_pct": 100, "untested": []})");
}

TEST(TestCoverage, PercentRoundsHalfToEven) {
  struct Case {
    int tested, total, pct;
  };
  const Case cases[] = {{1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {199, 200, 100}, {2, 3, 67}, {0, 5, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (int i = 0; i < c.total; ++i) ids.push_back(i < c.tested ? "m" + std::to_string(i) + "/index.ts"
                                                                  : "f" + std::to_string(i) + ".ts");
    const json::Object r = coverage(ids);
    EXPECT_EQ(r.at("coverage_pct").as_int(), c.pct) << c.tested << "/" << c.total;
    EXPECT_EQ(r.at("tested_files").as_int(), c.tested);
  }
}

TEST(TestCoverage, ListsTheLargestOfTheFirstTwentyUntested) {
  TempDir root;
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    ids.push_back("f" + std::to_string(i) + ".ts");
    // Sizes: f0..f9 are 5 bytes, f10 is missing, f11..f29 grow; f20+ are never measured.
    if (i != 10) write_file(root / ids.back(), std::string(i < 10 ? 5 : i * 10, 'x'));
  }
  const json::Object r = coverage(ids, root.path());
  EXPECT_EQ(r.at("tested_files").as_int(), 0);
  EXPECT_EQ(line(r.at("untested")),
            R"(["f19.ts", "f18.ts", "f17.ts", "f16.ts", "f15.ts", "f14.ts", "f13.ts", "f12.ts", "f11.ts", )"
            R"("f0.ts", "f1.ts", "f2.ts", "f3.ts", "f4.ts", "f5.ts"])");
}

TEST(TestCoverage, MalformedFileNodesAreErrors) {
  EXPECT_THROW(check_test_coverage(graph(R"({"nodes": [{"kind": "file"}]})"), "/"), AuditError);
  EXPECT_THROW(check_test_coverage(graph(R"({"nodes": [{"kind": "file", "id": 7}]})"), "/"), AuditError);
}

}  // namespace
}  // namespace quorvel::audit
