/*
 * Tests check_db_in_routes against files written into a temporary root. The fixture's run turns a
 * list of ids into file nodes and runs the check on that root, and patterns gathers a hit's
 * pattern texts into a set. The cases cover which paths are examined, how matches are counted
 * against how lines are listed, and the sort order and ten-file cap.
 */
#include <gtest/gtest.h>

#include <set>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/testing_internal.h"
#include "quorvel/audit/values.h"

namespace quorvel::audit {
namespace {

using testing::graph;
using testing::line;
using testing::TempDir;
using testing::write_file;

class DbInRoutes : public ::testing::Test {
 protected:
  json::Array run(const std::vector<std::string>& ids) {
    std::string nodes;
    for (const auto& id : ids) {
      if (!nodes.empty()) nodes += ", ";
      nodes += R"({"kind": "file", "id": ")" + id + R"("})";
    }
    return check_db_in_routes(graph(R"({"nodes": [)" + nodes + "]}"), root.path());
  }
  // A set, since the order of listed patterns is not what these tests compare.
  static std::set<std::string> patterns(const json::Value& hit) {
    std::set<std::string> out;
    for (const auto& p : hit.as_object().at("patterns").as_array()) out.insert(p.as_string());
    return out;
  }
  TempDir root;
};

// src/util.ts is not route-like, and upper-case .PY and .md are not code suffixes, so these give
// nothing. The route test is expected to match inside names such as rapid and overview and
// regardless of case. routes/missing.ts has no file on disk and gives no hit.
TEST_F(DbInRoutes, OnlyRouteLikeCodeFilesAreExamined) {
  const std::string calls = "x = db.users\n";
  for (const char* id : {"src/util.ts", "routes/users.PY", "lib/rapid.py", "src/overview.tsx", "app/Routes/u.rb",
                         "api/notes.md"})
    write_file(root / id, calls);
  const json::Array found = run({"src/util.ts", "routes/users.PY", "lib/rapid.py", "src/overview.tsx",
                                 "app/Routes/u.rb", "api/notes.md", "routes/missing.ts"});
  std::vector<std::string> files;
  for (const auto& h : found) files.push_back(h.as_object().at("file").as_string());
  // Each hit has one match, so graph order holds.
  EXPECT_EQ(files, (std::vector<std::string>{"lib/rapid.py", "src/overview.tsx", "app/Routes/u.rb"}));
}

TEST_F(DbInRoutes, CountsMatchesInTheWholeTextAndListsLines) {
  // Three matches across LF and CRLF line endings, written as db. and DB.
  write_file(root / "routes/a.ts", "db.a\nDB.b\r\ndb.c\n");
  write_file(root / "routes/b.ts", "self.db.save(obj)\nq = db.session.query(User)\n");
  // The .query call is split by a line break before its parenthesis.
  write_file(root / "routes/c.ts", "rows = conn.query\n  (sql)\n");
  write_file(root / "routes/d.ts", "\n\x0c.save(1)\n\xe2\x80\xa8.create (x)\n.find(1)\n.findOne(2)\n.findMany(3)\n"
                                   ".execute(4)\ncursor.execute\nmongodb.x\n");
  const json::Array found = run({"routes/a.ts", "routes/b.ts", "routes/c.ts", "routes/d.ts"});
  ASSERT_EQ(found.size(), 4u);
  auto head = [](const json::Value& hit) {
    const json::Object& h = hit.as_object();
    return h.at("file").as_string() + " " + line(h.at("count")) + " " + line(h.at("lines"));
  };
  // Form feed and U+2028 end lines too; only the first five lines are listed.
  EXPECT_EQ(head(found[0]), "routes/d.ts 8 [3, 5, 6, 7, 8]");
  EXPECT_EQ(head(found[1]), "routes/a.ts 3 [1, 2, 3]");
  EXPECT_EQ(patterns(found[1]), (std::set<std::string>{"db.", "DB."}));
  // "self.db.save(" is one match: the dot before save belongs to "db.".
  EXPECT_EQ(head(found[2]), "routes/b.ts 3 [1, 2]");
  EXPECT_EQ(patterns(found[2]), (std::set<std::string>{"db.", "session.query"}));
  // A call split over a line break counts in the text but on no line.
  EXPECT_EQ(line(found[3]), R"({"file": "routes/c.ts", "count": 1, "lines": [], "patterns": [".query\n  ("]})");
  // No more than three patterns are listed, though more distinct ones match in d.ts.
  EXPECT_LE(found[0].as_object().at("patterns").as_array().size(), 3u);
}

// r5 has two matches and leads; the rest tie at one and keep graph order, and the eleventh, r10,
// is cut.
TEST_F(DbInRoutes, MostCallsFirstStablyAtMostTen) {
  std::vector<std::string> ids;
  for (int i = 0; i < 11; ++i) {
    ids.push_back("routes/r" + std::to_string(i) + ".ts");
    write_file(root / ids.back(), i == 5 ? "db.x\ndb.y\n" : "db.x\n");
  }
  const json::Array found = run(ids);
  ASSERT_EQ(found.size(), 10u);
  EXPECT_EQ(found[0].as_object().at("file").as_string(), "routes/r5.ts");
  EXPECT_EQ(found[1].as_object().at("file").as_string(), "routes/r0.ts");
  EXPECT_EQ(found[9].as_object().at("file").as_string(), "routes/r9.ts");  // r10 dropped
}

}  // namespace
}  // namespace quorvel::audit
