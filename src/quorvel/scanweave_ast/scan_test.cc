// The scan driver on small temporary trees: limits, text normalisation,
// reuse of earlier nodes, unique ids, edge order and the grammar mode.
#include "quorvel/scanweave_ast/scan.h"

#include <gtest/gtest.h>

#include "quorvel/common/paths.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"
#include "support/testing.h"

namespace quorvel::scanweave_ast {
namespace {

namespace fs = std::filesystem;
using scanweave_ast::testing::all_grammars;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;
using scanweave::Edge;
using scanweave::Node;

const Node* find_node(const AstGraph& g, std::string_view id) {
  for (const Node& n : g.graph.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

TEST(AstScan, EmptyProjectGivesZeroCountsAndTheMode) {
  TempDir t;
  fs::create_directory(t / "p");
  write_file(t / "p/Makefile", "all:\n");
  const AstGraph g = scan(t / "p", nullptr, all_grammars());
  EXPECT_EQ(g.graph.root, (t / "p").native());
  EXPECT_EQ(g.graph.node_count(), 0);
  EXPECT_EQ(g.graph.edge_count(), 0);
  EXPECT_EQ(g.ast_mode, all_grammars().ast_available);
  EXPECT_FALSE(scan(t / "p", nullptr, load_grammars("python")).ast_mode);
}

TEST(AstScan, SizeLimitContentCutAndNormalisedText) {
  TempDir t;
  write_file(t / "p/a/exact.md", std::string(300000, 'x'));
  write_file(t / "p/b/over.md", std::string(300001, 'x'));
  // 24001 two-byte characters, then an export only the whole text holds.
  std::string long_text;
  for (int i = 0; i < 24001; ++i) long_text += "\xC3\xA9";
  write_file(t / "p/c/long.ts", long_text + "\nexport function lateName() {}\n");
  // Decoded first, then newlines: "\r<invalid>\n" is one line break.
  write_file(t / "p/d/crlf.py", "x = 1\r\n");
  write_file(t / "p/e/mixed.md", "a\r\xff\nb\r");

  const AstGraph g = scan(t / "p", nullptr, all_grammars());
  ASSERT_TRUE(find_node(g, "a/exact.md"));
  EXPECT_FALSE(find_node(g, "b/over.md"));
  const Node* lng = find_node(g, "c/long.ts");
  ASSERT_TRUE(lng);
  EXPECT_EQ(lng->content, long_text.substr(0, 48000));
  EXPECT_EQ(lng->keywords, (std::vector<std::string>{"latename", "late", "name"}));
  ASSERT_TRUE(find_node(g, "c/long.ts::lateName"));
  const Node* crlf = find_node(g, "d/crlf.py");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->file_hash, "3253b410");  // the hash of "x = 1\n"
  EXPECT_EQ(crlf->size, 7);                // raw bytes
  EXPECT_EQ(crlf->content, "x = 1\n");
  EXPECT_EQ(find_node(g, "e/mixed.md")->content, "a\nb\n");
  EXPECT_EQ(find_node(g, "e/mixed.md")->file_hash, "dd8c6a39");
  EXPECT_EQ(g.graph.file_count() + g.graph.symbol_count, g.graph.node_count());
}

TEST(AstScan, UnchangedTextReusesStoredValuesButReextractsSymbols) {
  TempDir t;
  write_file(t / "p/a/same.py", "def fresh_name():\r\n    pass\r\n");  // CRLF: size differs from the stored one
  write_file(t / "p/b/changed.py", "def other():\n    pass\n");
  write_file(t / "p/c/partial.md", "# Some heading text\n");
  json::Object prior;
  prior.set("a/same.py", json::Object{{"id", "a/same.py"}, {"kind", "file"}, {"path", "a/same.py"},
                                      {"ext", ".py"}, {"size", 1}, {"keywords", json::Array{"stored"}},
                                      {"content", "old"}, {"summary", "Stored."}, {"file_hash", "079a95af"}});
  prior.set("b/changed.py", json::Object{{"id", "b/changed.py"}, {"summary", "Stale."}, {"file_hash", "00000000"}});
  prior.set("c/partial.md", json::Object{{"id", "c/partial.md"}, {"file_hash", "88e7a06d"}});
  // The hashes above are those of the normalised texts.
  const AstGraph fresh = scan(t / "p", nullptr, all_grammars());
  ASSERT_EQ(find_node(fresh, "a/same.py")->file_hash, "079a95af");
  ASSERT_EQ(find_node(fresh, "c/partial.md")->file_hash, "88e7a06d");

  const AstGraph g = scan(t / "p", &prior, all_grammars());
  const Node* same = find_node(g, "a/same.py");
  EXPECT_EQ(same->size, 1);
  EXPECT_EQ(same->keywords, std::vector<std::string>{"stored"});
  EXPECT_EQ(same->content, "old");
  EXPECT_EQ(same->summary, "Stored.");
  EXPECT_TRUE(find_node(g, "a/same.py::fresh_name"));  // symbols come from the text, not the store
  EXPECT_EQ(find_node(g, "b/changed.py")->summary, find_node(fresh, "b/changed.py")->summary);
  // Missing keys fall back: fresh size and content, no keywords, no summary.
  const Node* partial = find_node(g, "c/partial.md");
  EXPECT_EQ(partial->content, "# Some heading text\n");
  EXPECT_EQ(partial->size, 20);
  EXPECT_TRUE(partial->keywords.empty());
  EXPECT_EQ(partial->summary, "");

  json::Object bad;
  bad.set("a/same.py", json::Value("not a map"));
  EXPECT_THROW(scan(t / "p", &bad, all_grammars()), scanweave::ScanError);
}

TEST(AstScan, EdgesPerFileThenPeersAndOneNodePerId) {
  TempDir t;
  write_file(t / "p/api/routes.ts", "import a from './a';\nimport b from './a';\nexport function list() {}\n");
  write_file(t / "p/api/middleware.ts", "");
  write_file(t / "p/App.TSX", "");
  fs::create_directory_symlink(t / "p/api", t / "p/alias");  // a second route to api/

  const AstGraph g = scan(t / "p", nullptr, all_grammars());
  std::vector<std::string> file_ids;
  for (const Node& n : g.graph.nodes)
    if (n.kind == "file") file_ids.push_back(n.id);
  std::sort(file_ids.begin(), file_ids.end());
  EXPECT_EQ(file_ids, (std::vector<std::string>{"App.TSX", "api/middleware.ts", "api/routes.ts"}));
  EXPECT_EQ(find_node(g, "App.TSX")->ext, ".tsx");

  const auto& e = g.graph.edges;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], (Edge{"api/routes.ts", "./a", "imports"}));  // the repeat is gone
  EXPECT_EQ(e[1], (Edge{"api/routes.ts", "api/routes.ts::list", "contains"}));
  EXPECT_EQ(e[2].rel, "structural_peer");
  EXPECT_EQ(e[3], (Edge{e[2].to, e[2].from, "structural_peer"}));
}

}  // namespace
}  // namespace quorvel::scanweave_ast

namespace quorvel::scanweave_ast {
namespace {

// Files are parsed on several threads; the graph is the same as on one,
// with and without a previous graph to reuse from.
TEST(AstScan, AFileNoLongerWithinTheRootWhenOpenedIsNotRead) {
  // The walk checked every path; then entries are swapped before the files
  // are read, as a tree that changes during a scan may do. What is opened
  // must itself lie within the root, or its text lands under an in-root id.
  TempDir t;
  write_file(t / "p/cc/race.ts", "export const inside = 1;\n");
  write_file(t / "p/dd/race.ts", "export const inside = 2;\n");
  write_file(t / "p/ee/moved.ts", "export const inside = 3;\n");
  write_file(t / "p/keep/other.ts", "export const kept = 4;\n");
  write_file(t / "outside/race.ts", "export const SECRET = 1;\n");
  const std::vector<WalkedFile> walked = walk_tree(t / "p");
  ASSERT_EQ(walked.size(), 4u);

  fs::remove(t / "p/cc/race.ts");  // the file becomes a link out
  fs::create_symlink(t / "outside/race.ts", t / "p/cc/race.ts");
  fs::rename(t / "p/dd", t / "p.dd-old");  // a directory on its way does
  fs::create_directory_symlink(t / "outside", t / "p/dd");
  fs::remove(t / "p/ee/moved.ts");  // a link that stays inside is still read
  fs::create_symlink(t / "p/keep/other.ts", t / "p/ee/moved.ts");

  FileScanContext ctx;
  ctx.root = t / "p";
  ctx.root_resolved = paths::resolve(t / "p");
  ctx.grammars = &all_grammars();
  for (const WalkedFile& f : walked) {
    const std::string rel = f.path.lexically_relative(t / "p").string();
    SCOPED_TRACE(rel);
    const std::optional<FileScan> one = scan_file(f, ctx);
    if (rel == "cc/race.ts" || rel == "dd/race.ts") {
      EXPECT_FALSE(one.has_value());
      continue;
    }
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->file_id, rel);
    EXPECT_EQ(one->nodes[0].content.find("SECRET"), std::string::npos);
  }
}

TEST(AstScan, ManyWorkersBuildTheGraphOneThreadBuilds) {
  TempDir t;
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    write_file(t / ("p/d" + std::to_string(i % 7) + "/m" + n + ".ts"),
               "import { x } from './m" + std::to_string(i + 1) + "';\nexport function useThing" + n +
                   "() { return x; }\nexport class Store" + n + " {}\n");
    write_file(t / ("p/d" + std::to_string(i % 5) + "/s" + n + ".py"),
               "import os\nclass Model" + n + ":\n    def save(self):\n        pass\n");
    write_file(t / ("p/g" + std::to_string(i % 3) + "/h" + n + ".go"),
               "package g\nimport \"fmt\"\nfunc Handle" + n + "() { fmt.Println() }\n");
  }
  auto graph_with = [&](unsigned workers, const json::Object* prior) {
    return json::dumps(json::Value(scan(t / "p", prior, all_grammars(), workers).graph.to_json()),
                       json::Style::OneLine);
  };
  const std::string one = graph_with(1, nullptr);
  EXPECT_EQ(graph_with(8, nullptr), one);

  json::Object prior;
  const json::Value first = json::parse(one);
  for (const json::Value& n : first.as_object().at("nodes").as_array())
    if (n.as_object().at("kind").as_string() == "file") prior.set(n.as_object().at("id").as_string(), n);
  EXPECT_EQ(graph_with(8, &prior), graph_with(1, &prior));
}

}  // namespace
}  // namespace quorvel::scanweave_ast
