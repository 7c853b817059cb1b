// The streamed scan writes byte for byte the graph file and symbol index
// that the in-memory scan and its writers write, and keeps the old graph
// when the index cannot be written.
#include "quorvel/scanweave/streamed_scan.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave/symbol_index.h"
#include "quorvel/scanweave/testing_internal.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The future is deferred, so previous_file_nodes runs only when the scan asks for the previous
// nodes, on the thread that asks. Tests pass a path that is never written, such as none.json, for
// a scan with no earlier graph.
std::future<PreviousNodes> from_graph(const fs::path& graph) {
  return std::async(std::launch::deferred, [graph] { return previous_file_nodes(graph); });
}

// The text of both written files, and the entry count returned by the index writer, so the two
// ways of writing can be compared field by field.
struct Written {
  std::string graph, index;
  std::size_t entries = 0;
};

// Both ways of scanning `root` and writing its files, the previous graph
// (if any) read from `previous`.
Written in_memory(const fs::path& root, const fs::path& previous, const fs::path& out) {
  InfoGraph g = scan(root, from_graph(previous));
  Written w;
  w.entries = write_graph_symbol_index(out / "i.json", g);
  write_graph_json(out / "g.json", g);
  w.graph = read_file(out / "g.json");
  w.index = read_file(out / "i.json");
  return w;
}

// StreamedScan::write takes the graph path first and the index path second, the reverse of the
// order in which in_memory writes them; the file names stay the same so the bytes compare equal.
Written streamed(const fs::path& root, const fs::path& previous, const fs::path& out) {
  StreamedScan s(root, from_graph(previous));
  Written w;
  w.entries = s.write(out / "g.json", out / "i.json");
  w.graph = read_file(out / "g.json");
  w.index = read_file(out / "i.json");
  // The graph file is parsed so that each of the three counts StreamedScan reports can be checked
  // against the matching count written in the graph document.
  const json::Value doc = json::parse(w.graph);
  EXPECT_EQ(s.file_count(), doc.as_object().find("file_count")->as_int());
  EXPECT_EQ(s.symbol_count(), doc.as_object().find("symbol_count")->as_int());
  EXPECT_EQ(s.edge_count(), doc.as_object().find("edge_count")->as_int());
  return w;
}

TEST(StreamedScan, WritesWhatTheInMemoryScanWrites) {
  struct Tree {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // The trees cover the empty case (a file no extractor takes), a graph with nodes but no edges,
  // and repeats of edges and symbol ids with non-ASCII names, where the two writers could most
  // easily differ.
  const std::vector<Tree> trees = {
      {"no scannable file: empty node and edge lists", {{"notes.bin", "x"}}},
      {"nodes without edges", {{"a.md", "plain words\n"}}},
      {"repeated edges and a repeated symbol id, non-ASCII text",
       {{"app/main.py", "import os\nimport os\nfrom app import util\n\ndef run():\n    pass\n\n"
                        "def run():\n    return 1\n\nclass Caf\u00e9:\n    pass\n"},
        {"app/util.py", "import os\n\ndef helper(x):\n    return x\n"},
        {"web/index.ts", "import { helper } from '../app/util';\nexport function go() {}\n"}}},
  };
  for (const Tree& t : trees) {
    TempDir d;
    fs::create_directories(d / "root");
    for (const auto& [name, body] : t.files) write_file(d / "root" / name, body);
    // Each way writes into its own directory, a or b, so neither overwrites the other's files
    // before they are read back.
    fs::create_directories(d / "a");
    fs::create_directories(d / "b");
    const Written want = in_memory(d / "root", d / "none.json", d / "a");
    const Written got = streamed(d / "root", d / "none.json", d / "b");
    EXPECT_EQ(got.graph, want.graph) << t.label;
    EXPECT_EQ(got.index, want.index) << t.label;
    EXPECT_EQ(got.entries, want.entries) << t.label;
  }
}

TEST(StreamedScan, ReScanReusesAsTheInMemoryScanDoes) {
  TempDir d;
  write_file(d / "root/a.py", "def one():\n    pass\n");
  write_file(d / "root/b.py", "import a\n\ndef two():\n    pass\n");
  fs::create_directories(d / "a");
  fs::create_directories(d / "b");
  in_memory(d / "root", d / "none.json", d / "a");
  fs::copy_file(d / "a/g.json", d / "b/g.json");
  write_file(d / "root/b.py", "import a\n\ndef three():\n    pass\n");
  const Written want = in_memory(d / "root", d / "a/g.json", d / "a");
  const Written got = streamed(d / "root", d / "b/g.json", d / "b");
  EXPECT_EQ(got.graph, want.graph);
  EXPECT_EQ(got.index, want.index);
}

// The index path is a directory, so writing the index fails. Because the graph is replaced only
// once the index is in place, the old graph text must still be there afterwards.
TEST(StreamedScan, AnIndexThatCannotBeWrittenLeavesTheOldGraph) {
  TempDir d;
  write_file(d / "root/a.py", "def one():\n    pass\n");
  write_file(d / "out/g.json", "old graph");
  fs::create_directories(d / "out/i.json");  // a directory is never replaced
  StreamedScan s(d / "root", from_graph(d / "none.json"));
  EXPECT_ANY_THROW(s.write(d / "out/g.json", d / "out/i.json"));
  EXPECT_EQ(read_file(d / "out/g.json"), "old graph");
}

}  // namespace
}  // namespace quorvel::scanweave
