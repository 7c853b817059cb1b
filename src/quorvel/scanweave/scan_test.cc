// Tests for the in-memory scan driver, the graph file writer and the reader
// of a previous graph's file nodes.
#include "quorvel/scanweave/scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <mutex>

#include <algorithm>
#include <cerrno>
#include <set>

#include "quorvel/common/files.h"
#include "quorvel/common/md5.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/testing_internal.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const Node* find_node(const InfoGraph& g, std::string_view id) {
  for (const Node& n : g.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

std::vector<std::string> file_ids(const InfoGraph& g) {
  std::vector<std::string> out;
  for (const Node& n : g.nodes)
    if (n.kind == "file") out.push_back(n.id);
  std::sort(out.begin(), out.end());
  return out;
}

// The prior-node map a re-scan would read back from the graph file.
json::Object prior_of(const InfoGraph& g) {
  json::Object out;
  for (const Node& n : g.nodes)
    if (n.kind == "file") out.set(n.id, n.as_dict());
  return out;
}

TEST(ScanTest, MissingRootOrNoScannableFilesGiveAnEmptyGraphWithRoot) {
  TempDir t;
  write_file(t / "p/notes.txt", "text");
  for (const fs::path& root : {t / "missing", t / "p"}) {
    InfoGraph g = scan(root);
    EXPECT_EQ(g.root, root.native());
    EXPECT_EQ(json::dumps(json::Value(g.to_json()), json::Style::OneLine),
              R"({"root": )" + json::quote(root.native()) +
                  R"(, "node_count": 0, "edge_count": 0, "file_count": 0, "symbol_count": 0, "nodes": [], "edges": []})");
  }
}

TEST(ScanTest, FilesOverTheSizeCapOrUnreadableAreSkipped) {
  TempDir t;
  write_file(t / "p/exact.md", std::string(300000, 'a'));
  write_file(t / "p/over.md", std::string(300001, 'a'));
  write_file(t / "p/locked.md", "secret");
  ::chmod((t / "p/locked.md").c_str(), 0);
  InfoGraph g = scan(t / "p");
  std::vector<std::string> expected = {"exact.md"};
  if (::geteuid() == 0) expected.push_back("locked.md");  // root reads it anyway
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(file_ids(g), expected);
  EXPECT_EQ(find_node(g, "exact.md")->size, 300000);
  EXPECT_EQ(g.file_count(), std::int64_t(expected.size()));
}

TEST(ScanTest, ContentKeeps24000CodePointsWhileTheHashCoversTheWholeText) {
  TempDir t;
  std::string head;
  for (int i = 0; i < 24000; ++i) head += "\xC3\xA9";  // é: two bytes, one character
  write_file(t / "p/a.md", head + "tail one");
  write_file(t / "p/b.md", head + "tail two");
  InfoGraph g = scan(t / "p");
  const Node* a = find_node(g, "a.md");
  const Node* b = find_node(g, "b.md");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->content, head);
  EXPECT_EQ(a->content, b->content);
  EXPECT_NE(a->file_hash, b->file_hash);
  EXPECT_EQ(a->file_hash, md5::short_hex(head + "tail one"));
  EXPECT_EQ(a->size, 48008);
}

TEST(ScanTest, LineEndingsAndUndecodableBytesDoNotChangeTextOrHash) {
  TempDir t;
  write_file(t / "p/lf.md", "one\ntwo\nthree\n");
  write_file(t / "p/crlf.md", "one\r\ntwo\rthree\r\xff\n");
  InfoGraph g = scan(t / "p");
  const Node* lf = find_node(g, "lf.md");
  const Node* crlf = find_node(g, "crlf.md");
  ASSERT_TRUE(lf && crlf);
  EXPECT_EQ(crlf->content, lf->content);
  EXPECT_EQ(crlf->file_hash, lf->file_hash);
  EXPECT_NE(crlf->size, lf->size);  // size stays the byte size on disk
}

TEST(ScanTest, UpperCaseExtensionIsLowerCasedAndSymbolsFollowTheirFile) {
  TempDir t;
  write_file(t / "p/App.TS", "export function loadUser(id: string) {\n  return id;\n}\n");
  write_file(t / "p/z/other.py", "def helper():\n    return 2\n");
  InfoGraph g = scan(t / "p");
  const Node* app = find_node(g, "App.TS");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->ext, ".ts");
  EXPECT_GE(g.symbol_count, 2);
  EXPECT_EQ(g.file_count() + g.symbol_count, g.node_count());
  std::string current_file;
  for (const Node& n : g.nodes) {
    if (n.kind == "file") current_file = n.id;
    else EXPECT_EQ(n.path, current_file) << n.id;
  }
}

TEST(ScanTest, NamesThatAreNotUtf8GiveIdsWithReplacementCharacters) {
  TempDir t;
  write_file(t / "p/caf\xE9.py", "def f():\n    return 1\n");  // a Latin-1 name
  write_file(t / "p/d\xFF/x.md", "# X\n");
  write_file(t / "p/ok.md", "# OK\n");
  InfoGraph g = scan(t / "p");
  EXPECT_EQ(file_ids(g), (std::vector<std::string>{"caf\uFFFD.py", "d\uFFFD/x.md", "ok.md"}));
  const Node* f = find_node(g, "caf\uFFFD.py::f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->path, "caf\uFFFD.py");
}

TEST(ScanTest, RepeatedEdgesAreStoredOnceAndCountedAfterDeduplication) {
  TempDir t;
  write_file(t / "p/a.py", "import os\nimport os\nimport sys\n");
  InfoGraph g = scan(t / "p");
  int os_edges = 0;
  for (const Edge& e : g.edges) os_edges += (e.to == "os");
  EXPECT_EQ(os_edges, 1);
  EXPECT_EQ(g.edge_count(), std::int64_t(dedupe_edges(std::vector<Edge>(g.edges.begin(), g.edges.end())).size()));
}

TEST(ScanTest, AFileWhoseLinkNowLeadsOutOfTheRootIsNotRead) {
  // The walk checked the link while it led inside; it was switched before
  // the file was opened. The opened file itself is what must lie within.
  TempDir t;
  write_file(t / "p/inside.md", "# inside\n");
  write_file(t / "outside/secret.md", "SHOULD-NOT-APPEAR\n");
  fs::create_symlink(t / "p/inside.md", t / "p/notes.md");
  const std::vector<fs::path> walked = walk_files(t / "p");
  ASSERT_EQ(walked.size(), 2u);
  fs::remove(t / "p/notes.md");
  fs::create_symlink(t / "outside/secret.md", t / "p/notes.md");

  detail::WorkerState worker;
  worker.root_resolved = t / "p";
  EXPECT_FALSE(detail::scan_file_alone(t / "p/notes.md", worker).read);
  const detail::ScannedFile inside = detail::scan_file_alone(t / "p/inside.md", worker);
  EXPECT_TRUE(inside.read);
  EXPECT_EQ(inside.file_id, "inside.md");
}

TEST(ScanTest, ADirectoryReachedTwiceYieldsEachIdOnce) {
  TempDir t;
  write_file(t / "p/real/a.py", "def f():\n    return 1\n");
  fs::create_directory_symlink(t / "p/real", t / "p/alias");
  InfoGraph g = scan(t / "p");
  EXPECT_EQ(file_ids(g), std::vector<std::string>{"real/a.py"});
  std::set<std::string> ids;
  for (const Node& n : g.nodes) EXPECT_TRUE(ids.insert(n.id).second) << "repeated id " << n.id;
  EXPECT_EQ(g.file_count(), 1);
}

TEST(ScanTest, UnchangedFilesKeepStoredValuesAndChangedOnesAreRebuilt) {
  TempDir t;
  write_file(t / "p/same.py", "def keep():\n    return 1\n");
  write_file(t / "p/changed.md", "# Before\n");
  write_file(t / "p/nohash.md", "# Same text\n");
  write_file(t / "p/badsize.md", "# Same text too\n");
  InfoGraph first = scan(t / "p");
  json::Object prior = prior_of(first);
  prior.set("deleted.md", json::Object{{"id", "deleted.md"}, {"kind", "file"}, {"file_hash", "00000000"}});
  json::Object& same = prior["same.py"].as_object();
  same.set("keywords", json::Array{"stored"});
  same.set("summary", "stored summary");
  same.set("content", std::string(30000, 'x'));  // longer than a fresh node could hold: kept
  same.set("size", 7);
  prior["nohash.md"].as_object().erase("file_hash");
  prior["nohash.md"].as_object().set("summary", "stale");
  prior["badsize.md"].as_object().set("size", 12.0);  // a size a node cannot hold: rebuilt
  prior["badsize.md"].as_object().set("summary", "stale");
  write_file(t / "p/changed.md", "# After\n");

  InfoGraph g = scan(t / "p", &prior);
  const Node* s = find_node(g, "same.py");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->keywords, std::vector<std::string>{"stored"});
  EXPECT_EQ(s->summary, "stored summary");
  EXPECT_EQ(s->content.size(), 30000u);
  EXPECT_EQ(s->size, 7);
  EXPECT_EQ(g.symbol_count, first.symbol_count);  // symbols come from the current text
  const Node* c = find_node(g, "changed.md");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->content, "# After\n");
  EXPECT_NE(find_node(g, "nohash.md")->summary, "stale");
  EXPECT_NE(find_node(g, "badsize.md")->summary, "stale");
  EXPECT_EQ(find_node(g, "deleted.md"), nullptr);
}

TEST(ScanTest, ConsumingThePriorMapGivesTheSameGraph) {
  TempDir t;
  write_file(t / "p/a.py", "def f():\n    return 1\n");
  write_file(t / "p/b.md", "# B\n");
  json::Object prior = prior_of(scan(t / "p"));
  prior["a.py"].as_object().set("summary", "stored");
  prior["a.py"].as_object().set("content", "stored content");
  json::Object copy = prior;
  InfoGraph copied = scan(t / "p", &prior);
  EXPECT_EQ(json::Value(prior), json::Value(copy));  // a borrowed map is left untouched
  InfoGraph moved = scan(t / "p", std::move(copy));
  EXPECT_EQ(json::Value(moved.to_json()), json::Value(copied.to_json()));
  EXPECT_EQ(find_node(moved, "a.py")->content, "stored content");
}

// The previous graph file is read while the files are scanned: files met
// once it is read are matched by the workers, the others at the scan's end.
// Either way the graph is the one a prior map gives.
TEST(ScanTest, APreviousGraphFileReadAlongsideTheScanGivesTheSameGraph) {
  TempDir t;
  write_file(t / "p/a.py", "def f():\n    return 1\n");
  write_file(t / "p/b.md", "# B\n");
  write_file(t / "p/nocontent.md", "# Stored without content\n");
  write_file(t / "p/changed.md", "# Before\n");
  write_file(t / "p/nohash.md", "# Same text\n");
  write_file(t / "p/badsize.md", "# Same text too\n");
  json::Object prior = prior_of(scan(t / "p"));
  // Stored values win for an unchanged file; escapes and non-ASCII text
  // come back exactly.
  json::Object& a = prior["a.py"].as_object();
  a.set("content", "stored \"content\"\n\xc3\xa9\xf0\x9f\x98\x80");
  a.set("summary", "stored");
  a.set("keywords", json::Array{"kept", "\xc3\xa9"});
  a.set("size", 7);
  prior["nocontent.md"].as_object().erase("content");  // takes the fresh content
  prior["nocontent.md"].as_object().erase("summary");  // and an empty summary
  prior["nohash.md"].as_object().erase("file_hash");
  prior["nohash.md"].as_object().set("summary", "stale");
  prior["badsize.md"].as_object().set("size", 12.0);  // a size a node cannot hold: rebuilt
  prior["badsize.md"].as_object().set("summary", "stale");
  prior.set("deleted.md", json::Object{{"id", "deleted.md"}, {"kind", "file"}, {"file_hash", "00000000"}});
  json::Array nodes;
  for (const auto& [id, node] : prior) nodes.push_back(node);
  write_file(t / "g.json", json::dumps(json::Value(json::Object{{"nodes", std::move(nodes)}}), json::Style::Indent2));
  write_file(t / "p/changed.md", "# After\n");

  const json::Value expected(scan(t / "p", &prior).to_json());
  EXPECT_EQ(find_node(scan(t / "p", &prior), "a.py")->summary, "stored");
  for (const unsigned workers : {1u, 3u}) {
    // Read before the first file: every file is matched by its worker.
    std::promise<PreviousNodes> read;
    read.set_value(previous_file_nodes(t / "g.json"));
    EXPECT_EQ(json::Value(scan(t / "p", read.get_future(), workers).to_json()), expected) << workers;
    // Only read when the scan waits for it at its end: no worker matches.
    EXPECT_EQ(json::Value(scan(t / "p", std::async(std::launch::deferred, previous_file_nodes, t / "g.json"),
                               workers)
                              .to_json()),
              expected)
        << workers;
    // On its own thread, ready whenever it is.
    EXPECT_EQ(json::Value(scan(t / "p", std::async(std::launch::async, previous_file_nodes, t / "g.json"),
                               workers)
                              .to_json()),
              expected)
        << workers;
    // Handed over node by node as the reader meets them.
    EXPECT_EQ(json::Value(rescan(t / "p", t / "g.json", workers).to_json()), expected) << workers;
  }
}

// A re-scan uses each node as soon as the reader has met it, before the rest
// of the file is read, so the rest can take a reuse back: a later node of the
// same id, a file that breaks after its first nodes, a later element that
// makes the whole list unusable. Each graph file here holds a few MB of
// padding after its first nodes, so that the workers meet those nodes long
// before the reader meets the end. Whatever the timing, the graph must be the
// one the file read whole gives.
TEST(ScanTest, ARescanGivesWhatTheWholeGraphFileGivesWhateverItsEndTakesBack) {
  TempDir t;
  write_file(t / "p/a.md", "# A\n");
  write_file(t / "p/b.md", "# B\n");
  write_file(t / "p/c.py", "def c():\n    return 3\n");
  json::Object prior = prior_of(scan(t / "p"));
  for (auto& [id, node] : prior) node.as_object().set("summary", "stored " + id);
  auto node_text = [&](const std::string& id, std::string_view summary = "") {
    json::Object n = prior[id].as_object();
    if (!summary.empty()) n.set("summary", std::string(summary));
    return json::dumps(json::Value(std::move(n)), json::Style::OneLine);
  };
  const std::string padding = R"({"id": "pad", "kind": "symbol", "content": ")" + std::string(4 << 20, 'x') + "\"}";
  // Nodes of files deleted since: more of them than a worker waits past.
  std::string deleted;
  for (int i = 0; i < 100; ++i)
    deleted += R"({"id": "gone)" + std::to_string(i) + R"(.md", "kind": "file", "file_hash": "0"}, )";
  const std::string all = node_text("a.md") + ", " + node_text("b.md") + ", " + node_text("c.py");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> stored;  // files that keep their stored summary
  } cases[] = {
      {"whole", R"({"nodes": [)" + all + ", " + padding + "]}", {"a.md", "b.md", "c.py"}},
      {"a later node of the same id counts",
       R"({"nodes": [)" + all + ", " + padding + ", " + node_text("a.md", "later") + "]}",
       {"b.md", "c.py"}},
      {"a later node with another hash undoes the reuse",
       R"({"nodes": [)" + all + ", " + padding + R"(, {"id": "b.md", "kind": "file", "file_hash": "0"}]})",
       {"a.md", "c.py"}},
      {"broken after its first nodes", R"({"nodes": [)" + all + ", " + padding + ", ", {}},
      {"a later element that is no map", R"({"nodes": [)" + all + ", " + padding + ", 3]}", {}},
      {"a repeated nodes member counts",
       R"({"nodes": [)" + all + ", " + padding + R"(], "nodes": [)" + node_text("c.py") + "]}",
       {"c.py"}},
      {"deleted files first", R"({"nodes": [)" + deleted + all + "]}", {"a.md", "b.md", "c.py"}},
  };
  for (const unsigned workers : {1u, 3u}) {
    for (const Case& c : cases) {
      write_file(t / "g.json", c.text);
      std::promise<PreviousNodes> whole;
      whole.set_value(previous_file_nodes(t / "g.json"));
      const InfoGraph expected = scan(t / "p", whole.get_future(), workers);
      const InfoGraph g = rescan(t / "p", t / "g.json", workers);
      EXPECT_EQ(json::Value(g.to_json()), json::Value(expected.to_json())) << c.name << ", " << workers;
      std::vector<std::string> stored;
      for (const Node& n : g.nodes)
        if (n.kind == "file" && n.summary.starts_with("stored ")) stored.push_back(n.id);
      std::sort(stored.begin(), stored.end());
      EXPECT_EQ(stored, c.stored) << c.name << ", " << workers;
      if (std::string_view(c.name) == "a later node of the same id counts") {
        EXPECT_EQ(find_node(g, "a.md")->summary, "later") << workers;
      }
    }
  }
}

// The previous graph file may be rewritten in place (a copy over it, not a
// rename) between the choice of a stored node and its read-back: the bytes at
// the node's place then hold another file's node, part of a node, or the
// same file's node with another hash. None of these is the node that was
// chosen: the file is worked out afresh, so the graph is a first scan's. The
// rewrite happens inside the reader, just before the first read-back.
TEST(ScanTest, ANodeRewrittenInPlaceBeforeItIsReadBackIsNotTrusted) {
  TempDir t;
  write_file(t / "p/a/x.py", "def x():\n    return 1\n");
  write_file(t / "p/a/y.py", "def y():\n    return 2\n");
  const json::Value fresh(scan(t / "p").to_json());
  InfoGraph stored = scan(t / "p");
  for (Node& n : stored.nodes)
    if (n.kind == "file") n.summary = "stored " + n.id;
  write_graph_json(t / "g.json", stored, 1);
  const std::string text = read_file(t / "g.json");

  // Each `a` becomes `b` and each `b` becomes `a` (both of one length).
  auto swapped = [](std::string s, std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < s.size();) {
      if (s.compare(i, a.size(), a) == 0) {
        s.replace(i, a.size(), b);
      } else if (s.compare(i, b.size(), b) == 0) {
        s.replace(i, b.size(), a);
      } else {
        ++i;
        continue;
      }
      i += a.size();
    }
    return s;
  };
  auto with_hashes = [](std::string s, char digit) {
    const std::string key = "\"file_hash\": \"";
    for (std::size_t i = 0; (i = s.find(key, i)) != std::string::npos; i += key.size())
      s.replace(i + key.size(), 8, std::string(8, digit));
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* summary;  // of a/x.py afterwards
  } cases[] = {
      {"another file's node in its place", swapped(text, "a/x.py", "a/y.py"), nullptr},
      {"the same file's node with another hash", with_hashes(text, '0'), nullptr},
      {"no longer a file node", swapped(text, R"("kind": "file")", R"("kind": "fold")"), nullptr},
      {"shifted by a byte: part of a node", " " + text.substr(0, text.size() - 1), nullptr},
      {"cut short", text.substr(0, text.find("\"nodes\": [") + 10), nullptr},
      // Still the node it was chosen as: it counts, with what it holds now.
      {"only a summary changed", swapped(text, "stored", "STORED"), "STORED a/x.py"},
  };
  for (const Case& c : cases)  // a rewrite in place: of the same size but one
    ASSERT_TRUE(c.text.size() == text.size() || std::string_view(c.name) == "cut short") << c.name;

  std::mutex mutex;
  const Case* rewrite = nullptr;  // the rewrite still to be done
  int read_backs = 0;
  detail::set_read_back_hook_for_testing([&] {
    std::lock_guard lock(mutex);
    ++read_backs;
    if (!rewrite) return;
    const int fd = ::open((t / "g.json").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, rewrite->text.data(), rewrite->text.size(), 0), ssize_t(rewrite->text.size()));
    EXPECT_EQ(::ftruncate(fd, off_t(rewrite->text.size())), 0);
    ::close(fd);
    rewrite = nullptr;
  });
  // Each way the previous nodes reach a scan: node by node as the reader
  // meets them, whole before the workers match, whole only at the end.
  const std::function<InfoGraph(unsigned)> ways[] = {
      [&](unsigned workers) { return rescan(t / "p", t / "g.json", workers); },
      [&](unsigned workers) {
        std::promise<PreviousNodes> whole;
        whole.set_value(previous_file_nodes(t / "g.json"));
        return scan(t / "p", whole.get_future(), workers);
      },
      [&](unsigned workers) {
        return scan(t / "p", std::async(std::launch::deferred, previous_file_nodes, t / "g.json"), workers);
      },
  };
  for (const unsigned workers : {1u, 3u}) {
    for (std::size_t way = 0; way < std::size(ways); ++way) {
      for (const Case& c : cases) {
        write_file(t / "g.json", text);
        {
          std::lock_guard lock(mutex);
          rewrite = &c;
          read_backs = 0;
        }
        const InfoGraph g = ways[way](workers);
        const std::string where = std::string(c.name) + ", way " + std::to_string(way) + ", " +
                                  std::to_string(workers) + " workers";
        EXPECT_GT(read_backs, 0) << where;
        EXPECT_EQ(file_ids(g), (std::vector<std::string>{"a/x.py", "a/y.py"})) << where;
        if (c.summary) {
          EXPECT_EQ(find_node(g, "a/x.py")->summary, c.summary) << where;
        } else {
          EXPECT_EQ(json::dumps(json::Value(g.to_json()), json::Style::OneLine), json::dumps(fresh, json::Style::OneLine)) << where;
        }
      }
    }
  }
  detail::set_read_back_hook_for_testing(nullptr);
}

TEST(ScanTest, EmptyPriorMapBehavesLikeNone) {
  TempDir t;
  write_file(t / "p/a.py", "import os\ndef f():\n    return 1\n");
  json::Object empty;
  EXPECT_EQ(json::Value(scan(t / "p", &empty).to_json()), json::Value(scan(t / "p").to_json()));
}

TEST(ScanTest, MalformedPriorEntriesEndTheScan) {
  TempDir t;
  write_file(t / "p/a.md", "text\n");
  json::Object not_a_map{{"a.md", "just text"}};
  EXPECT_THROW(scan(t / "p", &not_a_map), ScanError);
  InfoGraph first = scan(t / "p");
  json::Object no_id = prior_of(first);
  no_id["a.md"].as_object().erase("id");
  EXPECT_THROW(scan(t / "p", &no_id), ScanError);
}

TEST(ScanTest, GraphFileIsTheIndentedFormWrittenAtomically) {
  TempDir t;
  write_file(t / "p/caf\xC3\xA9.md", "na\xC3\xAFve \xF0\x9F\x98\x80\n");
  InfoGraph g = scan(t / "p");
  const fs::path out = t / "g.json";
  write_graph_json(out, g);
  const std::string written = read_file(out);
  EXPECT_EQ(written, json::dumps(json::Value(g.to_json()), json::Style::Indent2));
  EXPECT_NE(written.find("caf\\u00e9.md"), std::string::npos);
  EXPECT_NE(written.find("\\ud83d\\ude00"), std::string::npos);
  EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char ch) { return (unsigned char)ch < 0x80; }));
  EXPECT_NE(written.back(), '\n');

  files::set_rename_hook_for_testing([](const fs::path&, const fs::path&) { return EIO; });
  InfoGraph empty = scan(t / "missing");
  EXPECT_ANY_THROW(write_graph_json(out, empty));
  files::set_rename_hook_for_testing(nullptr);
  EXPECT_EQ(read_file(out), written);
}

// The writer cuts the lists into pieces of whole blocks or parts of one and
// formats runs of them on several threads: every node and edge must come out
// once, in order, whatever the blocks.
TEST(ScanTest, GraphFileWrittenOnSeveralThreadsHoldsEveryBlockInOrder) {
  TempDir t;
  InfoGraph g;
  g.root = "r";
  const std::string content(9000, 'x');  // runs of several pieces, a piece per run here and there
  for (int f = 0; f < 40; ++f) {
    const std::string id = "f" + std::to_string(f) + ".py";
    std::vector<Node> nodes{Node{.id = id, .kind = "file", .path = id, .content = content}};
    std::vector<Edge> edges;
    const int symbols = f == 7 ? 150 : f % 3;  // one block of three pieces
    for (int s = 0; s < symbols; ++s) {
      nodes.push_back(Node{.id = id + "::s" + std::to_string(s), .kind = "symbol", .path = id});
      edges.push_back(Edge{id, nodes.back().id, "contains"});
    }
    g.symbol_count += symbols;
    g.nodes.append(std::move(nodes));
    g.edges.append(std::move(edges));
  }
  g.nodes.push_back(Node{.id = "late.md", .kind = "file", .path = "late.md"});
  const std::string expected = json::dumps(json::Value(g.to_json()), json::Style::Indent2);
  for (const unsigned workers : {1u, 3u}) {
    write_graph_json(t / "g.json", g, workers);
    EXPECT_TRUE(read_file(t / "g.json") == expected) << workers;
  }
}

TEST(ScanTest, PreviousFileNodesReadStrictlyAndAllOrNothing) {
  TempDir t;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
  } cases[] = {
      {"ok", R"({"nodes": [{"id": "a.md", "kind": "file", "file_hash": "1"}, {"id": "a.md::x", "kind": "symbol"},)"
             R"( {"id": "b.md"}, {"id": "c.md", "kind": "file"}]})",
       {"a.md", "c.md"}},
      {"bom", "\xEF\xBB\xBF{\"nodes\": [{\"id\": \"a.md\", \"kind\": \"file\"}]}", {}},
      {"bad utf8", "{\"nodes\": [{\"id\": \"a\xff.md\", \"kind\": \"file\"}]}", {}},
      {"invalid json", "{\"nodes\": [", {}},
      {"top-level list", R"([{"id": "a.md", "kind": "file"}])", {}},
      {"non-map element", R"({"nodes": [{"id": "a.md", "kind": "file"}, 3]})", {}},
      {"file without id", R"({"nodes": [{"id": "a.md", "kind": "file"}, {"kind": "file"}]})", {}},
      {"stub", R"({"root": "/p", "backend": "sqlite", "nodes": [], "edges": []})", {}},
      {"no nodes key", R"({"root": "/p"})", {}},
      // Only kind, id and hash of a node are built; the rest is checked all
      // the same, and a value's type survives whatever is left out of it.
      {"bad escape in a node's content", R"({"nodes": [{"id": "a.md", "kind": "file", "content": "\q"}]})", {}},
      {"bad escape in an edge", R"({"nodes": [{"id": "a.md", "kind": "file"}], "edges": [{"to": "\q"}]})", {}},
      {"id is a map", R"({"nodes": [{"id": {"x": "a.md"}, "kind": "file"}]})", {}},
      {"kind is a map", R"({"nodes": [{"id": "a.md", "kind": {"kind": "file"}}]})", {}},
      {"repeated kind: the last counts", R"({"nodes": [{"id": "a.md", "kind": "symbol", "kind": "file"}]})",
       {"a.md"}},
      {"repeated nodes: the last counts", R"({"nodes": [{"id": "a.md", "kind": "file"}], "edges": [],)"
                                          R"( "nodes": [{"id": "b.md", "kind": "file"}]})",
       {"b.md"}},
      {"repeated nodes, the last no list", R"({"nodes": [{"id": "a.md", "kind": "file"}], "nodes": {}})", {}},
  };
  for (const Case& c : cases) {
    write_file(t / "g.json", c.text);
    EXPECT_EQ(previous_file_nodes(t / "g.json").ids(), c.ids) << c.name;
  }
  EXPECT_EQ(previous_file_nodes(t / "missing.json").size(), 0u);

  // A repeated id takes its last node, read back whole from the file.
  write_file(t / "g.json", R"({"nodes": [{"id": "a.md", "kind": "file", "summary": "first"},)"
                           R"( {"id": "b.md", "kind": "file"}, {"id": "a.md", "kind": "file", "summary": "last",)"
                           R"( "content": "x\ny", "size": 3}]})");
  const PreviousNodes previous = previous_file_nodes(t / "g.json");
  ASSERT_EQ(previous.size(), 2u);
  std::string room;
  EXPECT_EQ(json::Value(*previous.stored("a.md", room)),
            json::parse(R"({"id": "a.md", "kind": "file", "summary": "last", "content": "x\ny", "size": 3})"));
  EXPECT_FALSE(previous.stored("c.md", room));
  // Read back from the file that was read, even once a new graph replaced it.
  write_file(t / "new.json", R"({"nodes": []})");
  fs::rename(t / "new.json", t / "g.json");
  EXPECT_EQ(previous.stored("a.md", room)->at("summary").as_string(), "last");
}

}  // namespace
}  // namespace quorvel::scanweave
