/*
 * Exercises the auditor's input layer: which ids count as code files, how the graph document is
 * loaded and trimmed, and how project-file reads stay inside the root. Each fixture gets a fresh
 * TempDir. LoadGraphTest writes raw bytes to .ferrule/info_graph.json before each load_graph call
 * and compares the one-line rendering from line(), where members keep document order and an added
 * "file" comes last. ProjectFilesTest adds a second TempDir that stands outside the root, as the
 * target that links and ".." ids try to reach.
 */
#include "quorvel/audit/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quorvel/audit/testing_internal.h"
#include "support/testing.h"

namespace quorvel::audit {
namespace {

using testing::line;
using testing::TempDir;
using testing::write_file;

// Only the last dot of the final component counts, so "cfg/.eslintrc.js" is code. A bare ".ts" is
// a dot-name and not code. Case is never folded. The expectation for "src/app.ts/" shows that a
// trailing slash still yields "app.ts".
TEST(IsCodeFile, ExactSuffixOfTheFinalComponent) {
  const std::pair<const char*, bool> cases[] = {
      {"src/index.ts", true},   {"a/b.jsx", true},    {"cfg/.eslintrc.js", true}, {"x.cc", true},
      {"lib/m.zig", true},      {"src/INDEX.TS", false}, {"Dockerfile", false},   {".ts", false},
      {"notes.md", false},      {"x.C", false},       {"lib/util.h", false},      {"notes.", false},
      {"src/app.ts/", true},    {"", false},          {"a.kts", false},           {"main.TS", false},
  };
  for (const auto& [path, code] : cases) EXPECT_EQ(is_code_file(path), code) << path;
}

class LoadGraphTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so one fixture can try many documents in turn.
  void put(std::string_view bytes) { write_file(dir / ".ferrule" / "info_graph.json", bytes); }
  TempDir dir;
};

TEST_F(LoadGraphTest, NoUsableGraphIsAnEmptyMap) {
  EXPECT_EQ(line(load_graph(dir.path())), "{}");  // no .ferrule at all
  // Every case fails a different way. The truncated "{\"nodes\": [" and "" are not JSON. "{}" is
  // the empty object. The UTF-8 byte-order mark is refused because load_graph turns skip_bom off.
  const char* const not_graphs[] = {"[]", "\"s\"", "1", "true", "null", "{}", "{\"nodes\": [", "",
                                    "\xEF\xBB\xBF{\"nodes\": []}"};
  for (const char* bytes : not_graphs) {
    put(bytes);
    EXPECT_EQ(line(load_graph(dir.path())), "{}") << bytes;
  }
}

// "root" and "node_count" sit at depth 1 and are dropped. "content", "keywords" and "size" sit at
// node depth and are dropped. The edge keys all survive, and the lone 0xFF byte inside the id
// becomes U+FFFD.
TEST_F(LoadGraphTest, ReplacesInvalidUtf8AndKeepsOnlyTheKeysTheChecksRead) {
  put(R"({"root": "/x", "node_count": 1, "nodes": [{"id": "a)" "\xff" R"(.ts", "kind": "file", "path": "a.ts",)"
      R"( "content": "big", "keywords": ["k"], "size": 3}], "edges": [{"from": "a", "to": "b", "rel": "imports"}]})");
  EXPECT_EQ(line(load_graph(dir.path())),
            R"({"nodes": [{"id": "a\ufffd.ts", "kind": "file", "path": "a.ts"}], )"
            R"("edges": [{"from": "a", "to": "b", "rel": "imports"}]})");
}

TEST_F(LoadGraphTest, BuilderSymbolsBecomeSymbolsOfTheirFileWithOneBasedLines) {
  put(R"({"nodes": [
    {"id": "a.ts::f", "kind": "symbol", "path": "a.ts", "line_start": 0, "line_end": 4},
    {"id": "b.ts::g", "kind": "symbol", "path": "x.ts", "file": "b.ts", "line_start": 3, "line_end": 9},
    {"id": "c.ts", "kind": "file", "path": "c.ts"}]})");
  EXPECT_EQ(line(load_graph(dir.path())),
            R"({"nodes": [{"id": "a.ts::f", "kind": "symbol", "path": "a.ts", "line_start": 1, "line_end": 5, )"
            R"("file": "a.ts"}, {"id": "b.ts::g", "kind": "symbol", "path": "x.ts", "file": "b.ts", )"
            R"("line_start": 3, "line_end": 9}, {"id": "c.ts", "kind": "file", "path": "c.ts"}]})");
}

TEST_F(LoadGraphTest, ABuilderLineAtTheTopOfSixtyFourBitsDoesNotWrap) {
  put(R"({"nodes": [{"id": "a.ts::f", "kind": "symbol", "path": "a.ts", )"
      R"("line_start": 9223372036854775806, "line_end": 9223372036854775807}]})");
  EXPECT_EQ(line(load_graph(dir.path())),
            R"({"nodes": [{"id": "a.ts::f", "kind": "symbol", "path": "a.ts", )"
            R"("line_start": 9223372036854775807, "line_end": 9223372036854775807, "file": "a.ts"}]})");
}

class ProjectFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir outside;
};

TEST_F(ProjectFilesTest, ReadsTextWithLineEndsNormalisedAndBadBytesReplaced) {
  // These nine bytes on disk are what size() reports. read() instead returns the translated text:
  // two CRs become LFs and 0xFF becomes the three bytes EF BF BD.
  write_file(dir / "src/a.ts", "a\r\nb\rc\n\xff!");
  const ProjectFiles files(dir.path());
  EXPECT_EQ(files.read("src/a.ts"), "a\nb\nc\n\xEF\xBF\xBD!");
  EXPECT_EQ(files.size("src/a.ts"), 9);
}

TEST_F(ProjectFilesTest, MissingUnreadableAndEscapingIdsReadAsEmpty) {
  write_file(outside / "secret.ts", "TODO: leak");
  write_file(dir / "in.ts", "inside");
  fs::create_directories(dir / "sub");
  fs::create_symlink(outside / "secret.ts", dir / "link.ts");
  fs::create_symlink(dir / "in.ts", dir / "sub/alias.ts");
  fs::create_symlink(outside.path(), dir / "out");
  ASSERT_EQ(::mkfifo((dir / "pipe.ts").c_str(), 0644), 0);
  const quorvel::testing::HangGuard guard;  // the FIFO has no writer
  const ProjectFiles files(dir.path());
  const std::string secret = (outside / "secret.ts").string();
  // Each id is refused at a different stage. The absolute path and both ".." ids fail confined(),
  // even "sub/../in.ts", which would resolve inside. "in.ts/x" fails stat with ENOTDIR and counts
  // as missing. "link.ts" and "out/secret.ts" resolve outside the root. "sub", "" (the root
  // itself) and "pipe.ts" are not regular files.
  const std::string empty_ids[] = {"missing.ts", "sub",       "",           "in.ts/x",   secret,
                                   "../" + outside.path().filename().string() + "/secret.ts",
                                   "sub/../in.ts", "link.ts", "out/secret.ts", "pipe.ts"};
  for (const std::string& id : empty_ids) {
    EXPECT_EQ(files.read(id), "") << id;
    // Directories have a size; everything else here has none.
    if (id != "sub" && !id.empty()) {
      EXPECT_EQ(files.size(id), 0) << id;
    }
  }
  // Confinement is judged on the canonical path, so a link whose target is inside the root is
  // allowed. The size 6 is the length of "inside".
  EXPECT_EQ(files.read("sub/alias.ts"), "inside");  // a link that stays inside is followed
  EXPECT_EQ(files.size("sub/alias.ts"), 6);
}

TEST_F(ProjectFilesTest, AFailingExistenceTestIsNotMissing) {
  // The superuser's stat would get through the locked directory and find the file.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_file(dir / "locked/a.ts", "x");
  // With no search permission, stat fails with EACCES. That is not ENOENT, ENOTDIR or ELOOP, so
  // exists_or_missing throws instead of reporting a missing file.
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_THROW(ProjectFiles(dir.path()).read("locked/a.ts"), fs::filesystem_error);
  // Restores search permission so the directory can be entered again after the test.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

// The same for every user, the superuser too: a name too long for the file
// system fails its existence test however the permissions stand.
TEST_F(ProjectFilesTest, ANameTooLongIsAFailingExistenceTestNotAMissingFile) {
  // The id has no slash and no "..", so confined() accepts it. The failure comes from stat with a
  // name-too-long error.
  EXPECT_THROW(ProjectFiles(dir.path()).read(std::string(300, 'a') + ".ts"), fs::filesystem_error);
}

}  // namespace
}  // namespace quorvel::audit
