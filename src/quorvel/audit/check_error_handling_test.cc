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

class ErrorHandling : public ::testing::Test {
 protected:
  json::Array run(const std::string& nodes) {
    return check_missing_error_handling(graph(R"({"nodes": [)" + nodes + "]}"), root.path());
  }
  // Whether a symbol with `lines` (a JSON fragment) in `body`'s file is reported.
  bool reported(const std::string& body, const std::string& lines = R"("line_start": 1, "line_end": 99)") {
    write_file(root / "s.ts", body);
    return !run(R"({"kind": "symbol", "file": "s.ts", "name": "f", )" + lines + "}").empty();
  }
  TempDir root;
};

TEST_F(ErrorHandling, ExternalCallWithoutAnErrorKeyword) {
  const std::pair<const char*, bool> bodies[] = {
      {"const r = await fetch(url)\n", true},
      {"// try later\nawait fetch(url)\n", false},
      {"retry(fn)\nfetch(url)\n", true},
      {"try_count = 1\nfetch(u)", true},
      {"fetch(u).catch(e => 0)", false},
      {"x = prefetch (u)", true},
      {"await fetch\n(url)", true},  // lines are joined with a line feed
      {"client.RPC (x)", true},
      {"HTTP.Request (o)", true},
      {"requests.post(url)", true},
      {"axios(url)", false},
      {"urllib.request.urlopen(u)\nexcept_hook()", true},
      {"grpc.dial()\nrescue", false},
      {"no calls here", false},
  };
  for (const auto& [body, found] : bodies) EXPECT_EQ(reported(body), found) << body;
}

TEST_F(ErrorHandling, BodyIsTheSymbolsLineRangeCutAtTheEnd) {
  std::string src;
  for (int i = 1; i <= 20; ++i) src += i == 12 ? "fetch(x)\n" : "line\n";
  const std::pair<const char*, bool> ranges[] = {
      {R"("line_start": 10, "line_end": 14)", true},
      {R"("line_start": 10)", false},  // the start line alone
      {R"("line_start": 12)", true},
      {R"("line_start": 10, "line_end": 500)", true},
      {R"("line_start": 30, "line_end": 40)", false},
      {R"("line_start": 14, "line_end": 10)", false},
      {R"("line_start": 0, "line_end": 12)", true},   // a missing start is line 1
      {R"("line_start": -8, "line_end": -8)", true},  // slice indices count from the end
  };
  for (const auto& [lines, found] : ranges) EXPECT_EQ(reported(src, lines), found) << lines;
  // Without lines the body is line 1; a start of -1 is the second-last line.
  write_file(root / "one.ts", "fetch(x)\n");
  write_file(root / "three.ts", "a\nfetch(x)\nb\n");
  EXPECT_EQ(line(run(R"({"kind": "symbol", "file": "one.ts"},
                        {"kind": "symbol", "file": "three.ts", "name": "g", "line_start": -1})")),
            R"([{"file": "one.ts", "symbol": "", "line": 1}, {"file": "three.ts", "symbol": "g", "line": -1}])");
}

TEST_F(ErrorHandling, ExtremeLineNumbersDoNotWrap) {
  // Lines -2^63 to 2^63 - 1 take the whole file; the start stays -2^63.
  write_file(root / "s.ts", "a\nfetch(x)\n");
  EXPECT_EQ(line(run(R"({"kind": "symbol", "file": "s.ts", "name": "f",
                        "line_start": -9223372036854775808, "line_end": 9223372036854775807})")),
            R"([{"file": "s.ts", "symbol": "f", "line": -9223372036854775808}])");
  // The largest start alone lies past the end of the file.
  EXPECT_EQ(line(run(R"({"kind": "symbol", "file": "s.ts", "line_start": 9223372036854775807})")), "[]");
}

TEST_F(ErrorHandling, StopsAtTwentyFiveFindings) {
  std::string nodes;
  for (int i = 0; i < 30; ++i) {
    const std::string file = "f" + std::to_string(i) + ".py";
    write_file(root / file, "requests.get(u)\n");
    if (!nodes.empty()) nodes += ", ";
    nodes += R"({"kind": "symbol", "file": ")" + file + R"(", "name": "s)" + std::to_string(i) + R"("})";
  }
  // A node after the 25th finding is never looked at, malformed or not.
  const json::Array found = run(nodes + R"(, {"kind": "symbol", "file": null})");
  ASSERT_EQ(found.size(), 25u);
  EXPECT_EQ(found[24].as_object().at("symbol").as_string(), "s24");
}

TEST_F(ErrorHandling, SkipsNonCodeAndRejectsMalformedSymbols) {
  write_file(root / "a.md", "fetch(x)");
  write_file(root / "a.PY", "fetch(x)");
  EXPECT_EQ(line(run(R"({"kind": "symbol", "file": "a.md"}, {"kind": "symbol", "file": "a.PY"},
                        {"kind": "symbol"}, {"kind": "file", "id": "a.ts"})")), "[]");
  EXPECT_THROW(run(R"({"kind": "symbol", "file": null})"), AuditError);
  EXPECT_THROW(run(R"({"kind": "symbol", "file": "a.ts", "line_start": "3"})"), AuditError);
}

}  // namespace
}  // namespace quorvel::audit
