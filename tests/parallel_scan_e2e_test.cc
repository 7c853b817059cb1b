// A scan on many workers writes exactly what a scan on one thread writes:
// the graph file, the symbol index and the SQLite store, for a full scan and
// for a re-scan that reuses the previous graph; and a re-scan writes what a
// first scan of the same tree writes.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace quorvel::e2e {
// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace parallel_scan_e2e {
namespace {

// A generated tree of a few thousand small files in several languages, with
// imports between them, a directory reached twice (through a link) and a
// file that is not UTF-8.
void generate_tree(const fs::path& root) {
  const char* kinds[] = {".py", ".ts", ".go", ".java", ".c", ".rb", ".rs", ".md", ".js", ".php"};
  for (int i = 0; i < 1500; ++i) {
    const std::string ext = kinds[i % 10];
    const std::string dir = "pkg" + std::to_string(i % 37) + "/sub" + std::to_string(i % 5);
    const std::string name = "m" + std::to_string(i);
    std::string body;
    if (ext == ".py") {
      body = "import os\nfrom pkg" + std::to_string((i + 1) % 37) + " import m" + std::to_string(i + 10) +
             "\n\nclass Thing" + std::to_string(i) + ":\n    def run(self):\n        return 1\n\ndef helper_" +
             std::to_string(i) + "(x):\n    return x\n";
    } else if (ext == ".ts" || ext == ".js") {
      body = "import { a } from './m" + std::to_string(i + 3) + "';\nexport function useThing" + std::to_string(i) +
             "() {\n  return a;\n}\nexport class Store" + std::to_string(i) + " {}\n";
    } else if (ext == ".go") {
      body = "package p\n\nimport \"fmt\"\n\ntype Server" + std::to_string(i) + " struct{}\n\nfunc Handle" +
             std::to_string(i) + "() {\n\tfmt.Println(1)\n}\n";
    } else if (ext == ".java") {
      body = "import java.util.List;\npublic class Widget" + std::to_string(i) +
             " {\n    public void render() {\n    }\n}\n";
    } else if (ext == ".c") {
      body = "#include \"m" + std::to_string(i + 1) + ".h\"\nint compute_" + std::to_string(i) +
             "(int x) {\n  return x;\n}\n";
    } else {
      body = "# notes " + std::to_string(i) + "\nsee pkg1/sub1/m" + std::to_string(i + 11) + ".py\n";
    }
    spit(root / dir / (name + ext), body);
  }
  spit(root / "latin1.py", "caf\xe9 = 1\ndef f():\n    pass\n");
  fs::create_directory_symlink(root / "pkg3", root / "again");
}

struct Outputs {
  std::string graph, index, store;
};

Outputs scan(const fs::path& root, const fs::path& out_dir, const std::string& workers,
             const std::string& backend) {
  // Relative outputs: the SQLite stub names its store as given.
  fs::create_directories(out_dir);
  const Result r = run_program(program("scanweave"), {"--root", root.string(), "--out", "g.json", backend},
                               RunOptions{out_dir, {{"QUORVEL_WORKERS", workers}}, std::nullopt});
  EXPECT_EQ(r.status, 0) << r.err;
  return {slurp(out_dir / "g.json"), slurp(out_dir / "symbol_index.json"), slurp(out_dir / "info_graph.db")};
}

TEST(ParallelScan, ManyWorkersWriteByteForByteWhatOneThreadWrites) {
  TempDir t;
  generate_tree(t / "tree");
  for (const std::string backend : {"--force-json", "--force-sqlite"}) {
    const Outputs one = scan(t / "tree", t / ("one" + backend), "1", backend);
    const Outputs many = scan(t / "tree", t / ("many" + backend), "8", backend);
    ASSERT_GT(one.index.size(), 10000u) << backend;
    EXPECT_TRUE(one.graph == many.graph) << backend;
    EXPECT_TRUE(one.index == many.index) << backend;
    EXPECT_TRUE(one.store == many.store) << backend;

    // A re-scan after one file changed reuses the rest, in the same order.
    spit(t / "tree" / "pkg1" / "sub1" / "m1.ts", "export const changed = 1;\n");
    const Outputs one_again = scan(t / "tree", t / ("one" + backend), "1", backend);
    const Outputs many_again = scan(t / "tree", t / ("many" + backend), "8", backend);
    EXPECT_TRUE(one_again.graph == many_again.graph) << backend;
    EXPECT_TRUE(one_again.index == many_again.index) << backend;
    EXPECT_TRUE(one_again.store == many_again.store) << backend;
    // What the re-scan reused is what a first scan of the tree works out.
    const Outputs first = scan(t / "tree", t / ("first" + backend), "8", backend);
    EXPECT_TRUE(first.graph == many_again.graph) << backend;
    EXPECT_TRUE(first.index == many_again.index) << backend;
    spit(t / "tree" / "pkg1" / "sub1" / "m1.ts", "export function useThing1() {}\n");
  }
}

}  // namespace
}  // namespace parallel_scan_e2e
}  // namespace quorvel::e2e
