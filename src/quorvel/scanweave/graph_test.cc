// Tests for the graph records: serialised key sets, the extension rule, file
// ids and edge de-duplication.
#include "quorvel/scanweave/graph.h"

#include <gtest/gtest.h>

#include "quorvel/scanweave/testing_internal.h"

namespace quorvel::scanweave {
namespace {

using testing::TempDir;
using testing::write_file;

std::vector<std::string> keys_of(const json::Object& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o) out.push_back(k);
  return out;
}

// Only the exact lower-case kind "file" gets the file key set; "File" and an empty kind both get
// the symbol set, so the kind check is case-sensitive and anything else is treated as a symbol.
TEST(GraphTest, AsDictWritesFileKeysOnlyForKindFileExactly) {
  // Both lists are in serialised order, and keys_of keeps object order, so a reordered field fails
  // the test as surely as a missing one.
  const std::vector<std::string> file_keys = {"id",       "kind",    "path",    "ext",      "size",
                                              "keywords", "content", "summary", "file_hash"};
  const std::vector<std::string> symbol_keys = {
      "id",          "kind",       "path",     "ext",       "size",       "keywords",  "symbol_type",
      "name",        "line_start", "line_end", "body_hash", "confidence", "exported"};
  struct Case {
    const char* kind;
    const std::vector<std::string>* keys;
  } cases[] = {{"file", &file_keys}, {"symbol", &symbol_keys}, {"File", &symbol_keys}, {"", &symbol_keys}};
  for (const Case& c : cases) {
    // Only the shared fields are set, yet each kind-specific key must still appear, filled with
    // its default.
    Node n{.id = "a.py", .kind = c.kind, .path = "a.py", .ext = ".py", .size = 3, .keywords = {"x"}};
    EXPECT_EQ(keys_of(n.as_dict()), *c.keys) << "kind '" << c.kind << "'";
  }
}

TEST(GraphTest, AsDictKeepsValueTypes) {
  Node s{.id = "a.py::f", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 2,
         .keywords = {"auth"}, .line_start = 4, .line_end = 5, .exported = true};
  // Unset strings come out as "", while the line numbers stay numbers and exported stays a bool,
  // not strings.
  EXPECT_EQ(json::dumps(json::Value(s.as_dict()), json::Style::OneLine),
            R"({"id": "a.py::f", "kind": "symbol", "path": "a.py", "ext": ".py", "size": 2, )"
            R"("keywords": ["auth"], "symbol_type": "", "name": "", "line_start": 4, "line_end": 5, )"
            R"("body_hash": "", "confidence": "", "exported": true})");
}

// "..md" gives ".md" because its last dot is neither first nor last; "dir.d/Makefile" shows only
// the last path part is read; the Kelvin sign shows lower-casing goes beyond ASCII.
TEST(GraphTest, FileExtTakesLastDotUnlessFirstOrLastAndLowerCases) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"App.TSX", ".tsx"},          {"archive.tar.gz", ".gz"}, {".bashrc", ""},
      {"x.py.", ""},                {"..md", ".md"},           {"Makefile", ""},
      {"dir.d/Makefile", ""},       {"src/Notes.MD", ".md"},   {"a.\xE2\x84\xAAts", ".kts"},  // Kelvin sign
      {"config.prod.json", ".json"}, {".py", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(file_ext(c.name), c.ext) << c.name;
}

// rel resolves links before comparing: a link inside the root maps to its target's path, and a
// link to a file outside gives a "../" path to the target.
TEST(GraphTest, RelGivesRootRelativeIdsAndDotDotOutside) {
  TempDir t;
  write_file(t / "p/src/a.ts", "");
  write_file(t / "p2/x.py", "");
  write_file(t / "shared/util.py", "");
  std::filesystem::create_directory_symlink(t / "p/src", t / "p/link");
  std::filesystem::create_symlink(t / "shared/util.py", t / "p/u.py");
  const auto root = t / "p";
  EXPECT_EQ(rel(t / "p/src/a.ts", root), "src/a.ts");
  EXPECT_EQ(rel(root, root), ".");
  EXPECT_EQ(rel(t / "p/link/a.ts", root), "src/a.ts");  // through a link inside the root
  EXPECT_EQ(rel(t / "p/u.py", root), "../shared/util.py");
  // The root is compared by whole path parts, not as a string prefix.
  EXPECT_EQ(rel(t / "p2/x.py", root), "../p2/x.py");  // "/p2" does not lie under "/p"
  // "." and ".." segments in either argument are normalised first.
  EXPECT_EQ(rel(t / "p/./src/../src/a.ts", t / "p/."), "src/a.ts");
}

// Edges match only when all three fields are equal; a different case or relation counts as a new
// edge, and kept edges stay in first-seen order.
TEST(GraphTest, DedupeEdgesKeepsFirstOfEachExactTriple) {
  EXPECT_TRUE(dedupe_edges({}).empty());
  Edge a{"a.py", "os", "imports"};
  Edge b{"a.py", "sys", "imports"};
  Edge a2{"a.py", "os", "imports"};
  Edge upper{"a.py", "OS", "imports"};
  Edge other_rel{"a.py", "os", "requires"};
  auto out = dedupe_edges({a, b, a2, upper, other_rel});
  EXPECT_EQ(out, (std::vector<Edge>{a, b, upper, other_rel}));
}

}  // namespace
}  // namespace quorvel::scanweave
