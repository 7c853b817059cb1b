// The stored graph: first scan, reading back, and what makes a load fail.
#include "quorvel/fer/stored_graph.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>

#include "quorvel/common/files.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/fer/testing_internal.h"
#include "support/testing.h"

namespace quorvel::fer {
namespace {

namespace fs = std::filesystem;

class StoredGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "src");
    std::ofstream(root() / "src" / "caf\xc3\xa9.py") << "def brew():\n    return '\xe2\x98\x95'\n";
  }
  void TearDown() override {
    files::set_rename_hook_for_testing(nullptr);
  }
  fs::path root() const { return dir_ / "project"; }
  fs::path data() const { return dir_ / "install" / "data"; }
  fs::path graph() const { return data() / "info_graph.json"; }
  json::Value load() { return load_graph_at(graph(), data(), root()); }
  std::string stored() const {
    std::ifstream in(graph(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void store(const std::string& bytes) {
    fs::create_directories(data());
    std::ofstream(graph(), std::ios::binary) << bytes;
  }
  quorvel::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(StoredGraph, FirstLoadScansAndStoresAsciiLaterLoadsReadTheFile) {
  const json::Value first = load();
  ASSERT_TRUE(fs::is_regular_file(graph()));  // data directory created with its parents
  const std::string text = stored();
  EXPECT_EQ(text, json::dumps(first, json::Style::Indent2));  // no final line break
  for (unsigned char c : text) ASSERT_LT(c, 0x80);
  EXPECT_NE(text.find("caf\\u00e9.py"), std::string::npos);

  // Later loads read the file, equal key for key and in order, and never
  // scan again however the project changes.
  std::ofstream(root() / "src" / "new.py") << "x = 1\n";
  EXPECT_EQ(load(), first);
  EXPECT_EQ(stored(), text);
}

TEST_F(StoredGraph, FirstLoadWithARootThatIsNotADirectoryStoresNothing) {
  std::ofstream(dir_ / "file") << "x";
  for (const fs::path& bad : {dir_ / "missing", dir_ / "file"}) {
    EXPECT_THROW(load_graph_at(graph(), data(), bad), std::runtime_error) << bad;
    EXPECT_FALSE(fs::exists(graph())) << bad;
  }
  // Once the root is right, the first load scans it.
  EXPECT_NE(json::dumps(load(), json::Style::OneLine).find("caf\\u00e9.py"), std::string::npos);
}

TEST_F(StoredGraph, ExactlyOneByteOrderMarkIsDropped) {
  store("\xef\xbb\xbf{\"b\": 1, \"a\": [], \"b\": 2}");
  EXPECT_EQ(json::dumps(load(), json::Style::OneLine), "{\"b\": 2, \"a\": []}");
  store("\xef\xbb\xbf\xef\xbb\xbf{}");
  EXPECT_THROW(load(), std::exception);
}

TEST_F(StoredGraph, UnusableFilesFailAndStayAsTheyAre) {
  for (const std::string bad : {"", "[]", "null", "\"s\"", "3", "true", "{} {}", "{\"a\": \"\xc0\xaf\"}",
                                "{\"a\": \"\xed\xa0\x80\"}", "\xff{}"}) {
    store(bad);
    EXPECT_THROW(load(), std::exception) << bad;
    EXPECT_EQ(stored(), bad);
  }
  fs::remove(graph());
  fs::create_directory(graph());  // a directory in its place
  EXPECT_THROW(load(), std::exception);
}

TEST_F(StoredGraph, DanglingLinkIsMissingAndTheScanReplacesIt) {
  fs::create_directories(data());
  fs::create_symlink(dir_ / "elsewhere.json", graph());
  load();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(graph())));  // never written through
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.json"));
  // A link that loops stores nothing either.
  fs::remove(graph());
  fs::create_symlink(graph(), graph());
  load();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(graph())));
}

TEST_F(StoredGraph, AGraphThatCannotBeExaminedIsNotRebuilt) {
  // A name too long to look up cannot be examined: an error, not a missing
  // file, so nothing is scanned or created.
  const fs::path long_data = dir_ / std::string(300, 'd');
  try {
    load_graph_at(long_data / "info_graph.json", long_data, root());
    ADD_FAILURE() << "loaded";
  } catch (const GraphNotStored& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("File name too long"), std::string::npos) << e.what();
  }
}

// Whether a graph is stored is decided by the open that reads it: one
// removed just as it is opened is a first scan of the default root, never
// an error and never a scan of another root.
TEST_F(StoredGraph, AGraphRemovedAsItIsOpenedIsAFirstScan) {
  struct HookReset {
    ~HookReset() { files::set_before_open_hook_for_testing(nullptr); }
  } reset;
  for (bool lean : {false, true}) {
    store("{\"root\": \"/elsewhere\"}");
    bool removed = false;
    files::set_before_open_hook_for_testing([&](const fs::path& p) {
      if (p == graph() && !removed) removed = fs::remove(p);
    });
    const std::string root_text =
        lean ? load_lean_graph_at(graph(), data(), root()).graph().as_object().at("root").as_string()
             : load().as_object().at("root").as_string();
    EXPECT_EQ(root_text, root().string()) << lean;
    files::set_before_open_hook_for_testing(nullptr);
    EXPECT_EQ(json::parse(stored()).as_object().at("root"), json::Value(root().string())) << lean;
    EXPECT_FALSE(load_stored_lean_graph_at(dir_ / "none.json")) << lean;
  }
}

TEST_F(StoredGraph, AFailedFirstWriteLeavesNoGraphBehind) {
  files::set_rename_hook_for_testing([](const fs::path&, const fs::path&) { return ENOSPC; });
  EXPECT_THROW(load(), fs::filesystem_error);
  files::set_rename_hook_for_testing(nullptr);
  EXPECT_TRUE(fs::is_empty(data()));  // neither a partial graph nor a temporary file
  const json::Value g = load();
  EXPECT_EQ(g, json::parse(stored()));
}

}  // namespace
}  // namespace quorvel::fer

namespace quorvel::fer {
namespace {

class LeanStoredGraph : public StoredGraph {};

TEST_F(LeanStoredGraph, ContentsStayInTheFileUntilRestoredAndThenEqualAFullLoad) {
  // Escapes of every kind, a surrogate pair, a byte-order mark, a content
  // that is not text, a "content" key outside the nodes, a repeated key.
  store("\xef\xbb\xbf{\"nodes\": [{\"id\": \"a\", \"content\": \"x\\ny \\\"q\\\" \\u00e9 \\ud83d\\ude00 \\/\"},"
        " {\"id\": \"b\", \"content\": null}, {\"id\": \"c\", \"content\": \"1\", \"content\": \"2\"}],"
        " \"edges\": [{\"from\": \"a\", \"to\": \"b\", \"content\": \"e\"}], \"content\": \"\"}");
  const json::Value full = load();
  const LeanGraph lean = load_lean_graph_at(graph(), data(), root());

  const json::Array& nodes = lean.graph().as_object().at("nodes").as_array();
  EXPECT_TRUE(json::deferred_index(nodes[0].as_object().at("content").as_string()));
  EXPECT_TRUE(nodes[1].as_object().at("content").is_null());
  EXPECT_EQ(lean.graph().as_object().at("nodes").as_array()[0].as_object().at("id"), json::Value("a"));

  // Read back from the file that was loaded, even once it has been replaced.
  files::write_atomic(graph(), "{}");
  json::Value restored = lean.graph();
  lean.restore(restored);
  EXPECT_EQ(restored, full);
  EXPECT_EQ(full.as_object().at("nodes").as_array()[0].as_object().at("content"),
            json::Value("x\ny \"q\" \xc3\xa9 \xf0\x9f\x98\x80 /"));
}

TEST_F(LeanStoredGraph, FailsAsAFullLoadDoesAndScansWhenNothingIsStored) {
  // A broken escape inside a deferred content is still an error.
  store("{\"nodes\": [{\"id\": \"a\", \"content\": \"bad \\x escape\"}]}");
  EXPECT_THROW(load_lean_graph_at(graph(), data(), root()), std::runtime_error);
  store("[1]");
  EXPECT_THROW(load_lean_graph_at(graph(), data(), root()), std::runtime_error);

  fs::remove(graph());
  // The first scan's graph, stored and read back with its contents left in
  // the file, as any stored graph.
  const LeanGraph first = load_lean_graph_at(graph(), data(), root());
  json::Value restored = first.graph();
  first.restore(restored);
  EXPECT_EQ(restored, load());
}

// Retrieval over nodes that hold only their ranked members, with the rows
// read back afterwards, must print what retrieval over whole nodes prints.
TEST_F(LeanStoredGraph, RankedNodesGiveTheRowsOfWholeNodes) {
  // Twin nodes that rank alike but differ elsewhere (the first must win), a
  // repeated key, a node that holds "_score" itself, a member that is not
  // text, contents of every kind, an extra top-level list and a "nodes"
  // key given twice (the last list counts, in the first key's place).
  store("\xef\xbb\xbf{\"nodes\": [{\"id\": \"zzz\"}], \"meta\": {\"nodes\": [{\"x\": 1}]}, \"nodes\": ["
        "{\"id\": \"src/server.go\", \"kind\": \"file\", \"path\": \"src/server.go\", \"ext\": \".go\","
        " \"size\": 10, \"keywords\": [\"server\", \"timeout\"], \"content\": \"package x\\n\\u00e9\","
        " \"summary\": \"HTTP server\", \"file_hash\": \"h1\"},"
        "{\"id\": \"src/server.go::Serve\", \"kind\": \"symbol\", \"name\": \"Serve\", \"ext\": \".go\","
        " \"line_start\": 3, \"keywords\": [], \"confidence\": \"high\", \"name\": \"Serve2\"},"
        "{\"id\": \"lib/timeout.go\", \"_score\": \"mine\", \"ext\": \".go\", \"content\": null, \"size\": 1},"
        "{\"id\": \"lib/timeout.go\", \"_score\": \"twin\", \"ext\": \".go\", \"content\": \"other\", \"size\": 2},"
        "{\"id\": \"docs/readme.md\", \"ext\": \".md\", \"summary\": [\"not\", 1], \"content\": \"# hi\"}],"
        " \"edges\": [{\"from\": \"src/server.go\", \"to\": \"lib/timeout.go\", \"rel\": \"imports\","
        " \"content\": \"e\"}], \"extra\": [1, {\"id\": \"x\"}]}");
  const json::Value full = load();
  const fs::path no_index = dir_ / "no-capabilities.json";
  for (const char* query : {"how does the server handle timeouts", "readme", "nothing at all matches"}) {
    for (long long top_files : {8LL, 1LL, 0LL, -1LL}) {
      LeanGraph lean = load_lean_graph_at(graph(), data(), root(), NodeFields::Ranked);
      for (const json::Value& node : lean.graph().as_object().at("nodes").as_array()) {
        for (const auto& [key, value] : node.as_object()) {
          EXPECT_TRUE(key == "id" || key == "ext" || key == "kind" || key == "keywords" ||
                      key == "summary" || key == "confidence")
              << key;
        }
      }
      const RetrieveResult want = retrieve(full, query, top_files, 5, no_index);
      RetrieveResult got = retrieve(lean.graph(), query, top_files, 5, no_index);
      // Rows read back by the positions retrieval gives, or found by their
      // members.
      json::Array searched = got.files;
      lean.restore_rows(got.files, got.file_nodes);
      lean.restore_rows(searched);
      EXPECT_EQ(searched, got.files) << query << " " << top_files;
      for (json::Value& row : got.files) lean.restore(row);
      for (json::Value& edge : got.edges) lean.restore(edge);
      EXPECT_EQ(json::dumps(got.to_json(), json::Style::Indent2),
                json::dumps(want.to_json(), json::Style::Indent2))
          << query << " " << top_files;
    }
  }
  // The other lists and members are as a full load has them.
  const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), NodeFields::Ranked);
  EXPECT_EQ(lean.graph().as_object().at("extra"), full.as_object().at("extra"));
  EXPECT_EQ(lean.graph().as_object().at("meta"), full.as_object().at("meta"));
  EXPECT_EQ(lean.graph().as_object().items().front().first, "nodes");
}

// A member that is NaN equals nothing, itself included: the row of its
// node must still be found and read back whole, ranked or as a first node.
TEST_F(LeanStoredGraph, ANanMemberKeepsTheRowWhole) {
  store("{\"nodes\": [{\"id\": \"src/retry.go::Backoff\", \"kind\": \"symbol\", \"path\": \"src/retry.go\","
        " \"ext\": \".go\", \"size\": 4, \"keywords\": [\"backoff\"], \"symbol_type\": \"utility\","
        " \"line_start\": 2, \"line_end\": 5, \"confidence\": NaN, \"content\": \"func Backoff()\"},"
        " {\"id\": \"src/retry.go\", \"kind\": \"file\", \"path\": \"src/retry.go\", \"ext\": \".go\","
        " \"size\": 9, \"keywords\": [], \"summary\": [NaN], \"content\": \"package retry\"}],"
        " \"edges\": []}");
  const json::Value full = load();
  const fs::path no_index = dir_ / "no-capabilities.json";
  // A ranked row has every member but "content"; a first node (a negative
  // limit takes the fallback), all.
  for (const auto& [top_files, content] : {std::pair{8LL, false}, {-1LL, true}}) {
    const RetrieveResult want = retrieve(full, "backoff", top_files, 5, no_index);
    const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), NodeFields::Ranked);
    RetrieveResult got = retrieve(lean.graph(), "backoff", top_files, 5, no_index);
    json::Array searched = got.files;
    lean.restore_rows(got.files, got.file_nodes);
    lean.restore_rows(searched);
    for (const json::Array* rows : {&got.files, &searched}) {
      ASSERT_FALSE(rows->empty()) << top_files;
      const json::Value& first = rows->front();
      for (const char* key : {"path", "size", "symbol_type", "line_start", "line_end"}) {
        EXPECT_NE(first.get(key), nullptr) << top_files << " " << key;
      }
      EXPECT_EQ(first.get("content") != nullptr, content) << top_files;
      EXPECT_EQ(json::dumps(json::Value(*rows), json::Style::OneLine),
                json::dumps(json::Value(want.files), json::Style::OneLine))
          << top_files;
    }
  }
}

// The packer's load: the ranked members in memory, "path" seen by the node
// hook only, every node whole again through node_at, for a lean load as for
// a graph held whole.
TEST_F(LeanStoredGraph, LocatedNodesShowTheirPathToTheHookAndReadBackWhole) {
  // A repeated "nodes" key: the hook starts over with the last list. A
  // repeated "path" keeps its first place and its last value.
  store("{\"nodes\": [{\"id\": \"old\"}], \"nodes\": [{\"id\": \"a.py::f\", \"kind\": \"symbol\","
        " \"path\": \"a.py\", \"name\": \"f\", \"line_start\": 1, \"content\": \"def f(): \\u00e9\","
        " \"path\": \"b.py\"}, 3, {\"id\": \"a.py\", \"summary\": \"s\", \"size\": 9}], \"edges\": []}");
  const json::Value full = load();
  const json::Array& want = full.as_object().at("nodes").as_array();
  std::vector<std::string> seen;
  const NodeHook hook = [&](std::size_t i, const json::Value& node) {
    seen.push_back(std::to_string(i) + " " + json::dumps(node, json::Style::OneLine));
  };
  const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), NodeFields::Located, hook);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(0 {"id": "old"})",
                      R"(0 {"id": "a.py::f", "kind": "symbol", "path": "b.py"})",
                      "1 3",
                      R"(2 {"id": "a.py", "summary": "s"})",
                  }));
  EXPECT_TRUE(lean.partial_nodes());
  EXPECT_EQ(lean.graph().as_object().at("nodes").as_array()[0],
            json::parse(R"({"id": "a.py::f", "kind": "symbol"})"));

  seen.clear();
  const LeanGraph held(full);
  EXPECT_FALSE(held.partial_nodes());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(lean.node_at(i), want[i]) << i;
    EXPECT_EQ(held.node_at(i), want[i]) << i;
  }
  EXPECT_THROW(lean.node_at(want.size()), std::out_of_range);
  EXPECT_THROW(held.node_at(want.size()), std::out_of_range);

  // A whole load and a first scan show the hook every node as built.
  load_lean_graph_at(graph(), data(), root(), NodeFields::All, hook);
  EXPECT_EQ(seen.size(), 3u);
  fs::remove(graph());
  seen.clear();
  const LeanGraph first = load_lean_graph_at(graph(), data(), root(), NodeFields::Located, hook);
  EXPECT_EQ(seen.size(), first.graph().as_object().at("nodes").as_array().size());
  EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace quorvel::fer

namespace quorvel::fer {
namespace {

// A stored graph read on many threads in small runs must be the graph one
// thread reads, rank the same and fail with the same message.
class ThreadedStoredGraph : public StoredGraph {
 protected:
  void SetUp() override {
    StoredGraph::SetUp();
    for (int i = 0; i < 12; ++i) {
      std::ofstream(root() / "src" / ("server" + std::to_string(i) + ".py"))
          << "import os\nfrom http import client\n\ndef handle_timeout_" << i
          << "(request):\n    \"\"\"Serve a request.\"\"\"\n    return request\n\nclass Session" << i
          << ":\n    def close(self):\n        pass\n";
    }
    load();  // the first scan stores the graph
  }
  static constexpr ReadPlan kOne{1, 0, 0};
  static constexpr ReadPlan kMany{8, 0, 97};
  LeanGraph lean(NodeFields fields, const ReadPlan& plan, std::vector<std::string>* seen = nullptr) {
    const NodeHook hook = [&](std::size_t i, const json::Value& node) {
      seen->push_back(std::to_string(i) + " " + json::dumps(node, json::Style::OneLine));
    };
    return load_lean_graph_at(graph(), data(), root(), fields, seen ? hook : NodeHook(), plan);
  }
  std::string error(NodeFields fields, const ReadPlan& plan) {
    try {
      lean(fields, plan);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ThreadedStoredGraph, ManyThreadsReadTheGraphOneThreadReads) {
  const fs::path no_index = dir_ / "no-capabilities.json";
  for (NodeFields fields : {NodeFields::Ranked, NodeFields::Located}) {
    std::vector<std::string> seen_one, seen_many;
    const LeanGraph one = lean(fields, kOne, &seen_one);
    const LeanGraph many = lean(fields, kMany, &seen_many);
    EXPECT_EQ(many.graph(), one.graph());
    EXPECT_EQ(seen_many, seen_one);
    const std::size_t n = one.graph().as_object().at("nodes").as_array().size();
    ASSERT_GT(n, 30u);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(many.node_at(i), one.node_at(i)) << i;
    for (const char* query : {"how is a request timeout handled", "nothing matches this"}) {
      RetrieveResult a = retrieve(one.graph(), query, 5, 8, no_index);
      RetrieveResult b = retrieve(many.graph(), query, 5, 8, no_index);
      one.restore_rows(a.files);
      many.restore_rows(b.files);
      EXPECT_EQ(json::dumps(b.to_json(), json::Style::Indent2), json::dumps(a.to_json(), json::Style::Indent2))
          << query;
    }
  }
}

TEST_F(ThreadedStoredGraph, DamagedFilesFailWithTheOneThreadMessage) {
  const std::string good = stored();
  const std::size_t node = good.find("\"id\": \"src/server5.py\"");
  const std::size_t edge = good.find("\"from\"", good.find("\"edges\""));
  ASSERT_NE(node, std::string::npos);
  ASSERT_NE(edge, std::string::npos);
  auto replaced = [&](std::size_t at, std::size_t n, const std::string& with) {
    std::string t = good;
    t.replace(at, n, with);
    return t;
  };
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"cut inside a node", good.substr(0, node + 9)},
      {"cut between nodes", good.substr(0, good.find("},\n    {", node) + 2)},
      {"cut inside the edges", good.substr(0, edge + 3)},
      {"cut before the last brace", good.substr(0, good.size() - 1)},
      {"invalid UTF-8 in a node", replaced(node + 8, 1, "\xff")},
      {"bad escape in a node", replaced(node + 8, 1, "\\q")},
      {"control character in a string", replaced(node + 8, 1, "\x01")},
      {"comma dropped between nodes", replaced(good.find("},\n    {", node), 2, "}\n")},
      {"colon dropped in an edge", replaced(edge + 6, 1, "")},
      {"extra data after the graph", good + "\n{}"},
      {"a list where the map should be", "[\n    {\n      \"id\": \"a\"\n    }\n]"},
  };
  for (NodeFields fields : {NodeFields::Ranked, NodeFields::Located}) {
    for (const auto& [name, text] : damaged) {
      store(text);
      const std::string want = error(fields, kOne);
      EXPECT_NE(want, "no error") << name;
      EXPECT_EQ(error(fields, kMany), want) << name;
    }
  }
}

}  // namespace
}  // namespace quorvel::fer

namespace quorvel::fer {
namespace {

// A stored graph rewritten in place (same size, same inode) while it is
// read: what was read of it may mix two graphs, so it is not used.
class ChangingStoredGraph : public StoredGraph {
 protected:
  const std::pair<std::string, std::string> versions_ = test_support::two_versions();
  static std::string error_of(const std::function<void()>& read) {
    try {
      read();
    } catch (const GraphChanged& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("another error: ") + e.what();
    }
    return "no error";
  }
  std::string changed() const { return "cannot load graph " + graph().string() + ": changed while read"; }
};

TEST_F(ChangingStoredGraph, AGraphRewrittenWhileParsedIsRefused) {
  for (const ReadPlan& plan : {ReadPlan{1, 0, 0}, ReadPlan{8, 0, 97}}) {
    for (NodeFields fields : {NodeFields::Ranked, NodeFields::Located, NodeFields::All}) {
      store(versions_.first);
      const test_support::RewriteWhileRead rewrite(graph(), versions_, true, 1);
      EXPECT_EQ(error_of([&] { load_lean_graph_at(graph(), data(), root(), fields, {}, plan); }), changed())
          << plan.workers << " " << int(fields);
      EXPECT_EQ(rewrite.rewrites(), 1);
      // The next read finds the new version whole.
      const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), fields, {}, plan);
      EXPECT_EQ(lean.node_at(0).as_object().at("summary"), json::Value("Rounds the tax rate"));
    }
  }
  // A whole load reads again by itself, once.
  store(versions_.first);
  {
    const test_support::RewriteWhileRead rewrite(graph(), versions_, true, 1);
    EXPECT_EQ(load(), json::parse(versions_.second));
  }
  store(versions_.first);
  const test_support::RewriteWhileRead rewrite(graph(), versions_, true, 1000);
  EXPECT_EQ(error_of([&] { load(); }), changed());
  EXPECT_EQ(rewrite.rewrites(), 2);
}

TEST_F(ChangingStoredGraph, NothingIsReadBackFromAGraphRewrittenSinceItWasRanked) {
  const fs::path no_index = dir_ / "no-capabilities.json";
  const json::Value first = json::parse(versions_.first);
  for (NodeFields fields : {NodeFields::Ranked, NodeFields::Located, NodeFields::All}) {
    store(versions_.first);
    const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), fields);
    RetrieveResult result = retrieve(lean.graph(), "invoice", 5, 5, no_index);
    ASSERT_EQ(result.files.size(), 2u);
    test_support::rewrite_in_place(graph(), versions_.second, 1'500'000'000);
    if (fields == NodeFields::All) {
      // Nodes held whole but for their contents, which stay in the file.
      json::Value node = lean.graph().as_object().at("nodes").as_array()[0];
      EXPECT_EQ(error_of([&] { lean.restore(node); }), changed());
      continue;
    }
    json::Array rows = result.files;
    EXPECT_EQ(error_of([&] { lean.node_at(0); }), changed());
    EXPECT_EQ(error_of([&] { lean.restore_rows(result.files, result.file_nodes); }), changed());
    EXPECT_EQ(error_of([&] { lean.restore_rows(rows); }), changed());
    // Cut short since: the read-back fails, and says why.
    fs::resize_file(graph(), 40);
    EXPECT_EQ(error_of([&] { lean.node_at(1); }), changed());
  }
  // A new graph renamed over the one loaded changes nothing in it: the
  // rows are still read back whole from the file that was ranked.
  store(versions_.first);
  const LeanGraph lean = load_lean_graph_at(graph(), data(), root(), NodeFields::Ranked);
  RetrieveResult result = retrieve(lean.graph(), "invoice", 5, 5, no_index);
  files::write_atomic(graph(), versions_.second);
  lean.restore_rows(result.files, result.file_nodes);
  const json::Object& pay = first.as_object().at("nodes").as_array()[0].as_object();
  EXPECT_EQ(result.files[0].as_object().at("summary"), pay.at("summary"));
  EXPECT_EQ(result.files[0].as_object().at("path"), pay.at("path"));
}

}  // namespace
}  // namespace quorvel::fer
