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

class Todos : public ::testing::Test {
 protected:
  json::Array run(const std::vector<std::string>& ids) {
    std::string nodes;
    for (const auto& id : ids) {
      if (!nodes.empty()) nodes += ", ";
      nodes += R"({"kind": "file", "id": ")" + id + R"("})";
    }
    return check_todos(graph(R"({"nodes": [)" + nodes + "]}"), root.path());
  }
  // The text found in one line, or "-" for none.
  std::string text_of(const std::string& source_line) {
    write_file(root / "one.py", source_line + "\n");
    const json::Array found = run({"one.py"});
    return found.empty() ? "-" : found[0].as_object().at("text").as_string();
  }
  TempDir root;
};

TEST_F(Todos, TextRunsFromTheMarkerToTheEndOfTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"# TODO", "-"},
      {"# TODO:", "-"},
      {"#TODO:x", "-"},
      {"# TODO: ab", "TODO: ab"},
      {"// todo(ops): fix the thing   ", "todo(ops): fix the thing"},
      {"# TODO(perf)", "TODO(perf)"},
      {"# FIXME\xef\xbc\x9a \xe5\x86\x99\xe5\x85\xa5\xe3\x81\x8c\xe9\x81\x85\xe3\x81\x84",
       "FIXME\xef\xbc\x9a \xe5\x86\x99\xe5\x85\xa5\xe3\x81\x8c\xe9\x81\x85\xe3\x81\x84"},
      {"import mastodon_client", "todon_client"},
      {"x = 'XXXX' # TODO: fix", "XXXX' # TODO: fix"},  // the leftmost marker wins
      {"hack the planet\xe3\x80\x80", "hack the planet"},  // ideographic space is stripped
  };
  for (const auto& [src, text] : cases) EXPECT_EQ(text_of(src), text) << src;
  // 90 code points of the match, then trailing whitespace removed.
  const std::string long_line = "# TODO " + std::string(85, 'a') + "    " + std::string(100, 'b');
  EXPECT_EQ(text_of(long_line), "TODO " + std::string(85, 'a'));
  const std::string wide = "// XXX " + std::string(50, 'x') + [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\xc3\xa9";
    return s;
  }();
  EXPECT_EQ(text_of(wide).size(), 4 + 50 + 2 * 36u);  // "XXX " + 50 + 36 two-byte points
}

TEST_F(Todos, ScanOrderLineNumbersAndTheCapOfForty) {
  std::string first, second;
  for (int i = 0; i < 30; ++i) first += "// TODO one " + std::to_string(i) + "\n";
  second = "a\x0b" "b\xe2\x80\xa8// FIXME: two\n";
  for (int i = 0; i < 19; ++i) second += "# HACK: more\n";
  write_file(root / "a.ts", first);
  write_file(root / "b.py", second);
  write_file(root / "c.md", "TODO: not code\n");
  write_file(root / "d.PY", "TODO: not code\n");
  const json::Array found = run({"a.ts", "c.md", "d.PY", "b.py"});
  ASSERT_EQ(found.size(), 40u);
  EXPECT_EQ(line(found[29]), R"({"file": "a.ts", "line": 30, "text": "TODO one 29"})");
  // Vertical tab and U+2028 end lines.
  EXPECT_EQ(line(found[30]), R"({"file": "b.py", "line": 3, "text": "FIXME: two"})");
  EXPECT_EQ(line(found[39]), R"({"file": "b.py", "line": 12, "text": "HACK: more"})");
}

TEST_F(Todos, HoldsNoMoreThanTheFortyItemsItKeeps) {
  // One file of 300 marker lines listed five times: the items past the
  // fortieth are never collected (a list's capacity is at least the most
  // it ever held), while the nodes after the cap are still checked.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "// TODO item " + std::to_string(i) + "\n";
  write_file(root / "many.ts", many);
  const json::Array found = run({"many.ts", "many.ts", "many.ts", "many.ts", "many.ts"});
  ASSERT_EQ(found.size(), 40u);
  EXPECT_LE(found.capacity(), 64u);
  EXPECT_EQ(line(found[39]), R"({"file": "many.ts", "line": 40, "text": "TODO item 39"})");
  EXPECT_THROW(check_todos(graph(R"({"nodes": [{"kind": "file", "id": "many.ts"}, {"kind": "file", "id": 7}]})"),
                           root.path()),
               AuditError);
  // And still read: a read that fails past the fortieth item ends the run
  // as before it. A name too long for the file system fails for any user.
  EXPECT_THROW(run({"many.ts", std::string(300, 'a') + ".py"}), fs::filesystem_error);
}

TEST_F(Todos, MalformedFileNodesAreErrors) {
  EXPECT_THROW(check_todos(graph(R"({"nodes": [{"kind": "file"}]})"), root.path()), AuditError);
  EXPECT_EQ(line(check_todos(graph(R"({"nodes": [{"kind": "symbol"}]})"), root.path())), "[]");
}

}  // namespace
}  // namespace quorvel::audit
