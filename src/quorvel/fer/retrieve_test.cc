// retrieve() on small hand-made graphs: rows, edges, fallbacks, limits and
// graphs of unusual shape.
#include "quorvel/fer/retrieve.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "quorvel/fer/query.h"
#include "quorvel/fer/scoring.h"
#include "support/testing.h"

namespace quorvel::fer {
namespace {

namespace fs = std::filesystem;

class Retrieve : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = dir_ / "functionality_index.md";  // absent unless a test writes it
  }

  void write_index(std::string_view text) { std::ofstream(index_, std::ios::binary) << text; }

  RetrieveResult run(const char* graph, std::string_view query, long long top_files = 20,
                     long long top_edges = 40) {
    return retrieve(json::parse(graph), query, top_files, top_edges, index_);
  }
  std::string dump(const char* graph, std::string_view query, long long top_files = 20,
                   long long top_edges = 40) {
    return json::dumps(run(graph, query, top_files, top_edges).to_json(), json::Style::OneLine);
  }

  quorvel::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
  fs::path index_;
};

std::vector<std::string> ids(const json::Array& rows) {
  std::vector<std::string> out;
  for (const json::Value& r : rows) out.push_back(json::dumps(*r.get("id"), json::Style::OneLine));
  return out;
}

std::vector<long long> scores(const json::Array& rows) {
  std::vector<long long> out;
  for (const json::Value& r : rows) out.push_back(r.get("_score")->as_int());
  return out;
}

using Ids = std::vector<std::string>;

TEST_F(Retrieve, EmptyGraph) {
  EXPECT_EQ(dump("{}", "anything"), R"({"files": [], "edges": []})");
  EXPECT_EQ(dump(R"({"nodes": null, "edges": []})", "x"), R"({"files": [], "edges": []})");
}

TEST_F(Retrieve, SymbolStandsForItsFileAndSkippedEntriesTakeNoPlace) {
  // run scores 3 (path) + 1 (general/code) + 4 (.ts) + 5 (high symbol) = 13;
  // both files score 5 and tie by id; src/a.ts is skipped as already shown.
  const char* graph = R"({"nodes": [
      {"id": "src/a.ts", "kind": "file", "ext": ".ts", "content": "x"},
      {"id": "src/a.ts::run", "kind": "symbol", "ext": ".ts", "confidence": "high"},
      {"id": "src/b.ts", "kind": "file", "ext": ".ts", "content": "y"}], "edges": []})";
  EXPECT_EQ(dump(graph, "run", 2),
            R"({"files": [{"id": "src/a.ts::run", "kind": "symbol", "ext": ".ts", )"
            R"("confidence": "high", "_score": 13, "_role": "code", "_intent": "general"}, )"
            R"({"id": "src/b.ts", "kind": "file", "ext": ".ts", "_score": 5, "_role": "code", )"
            R"("_intent": "general"}], "edges": []})");
  // Without "kind" a "::" id is a file of its own.
  const auto r = run(R"({"nodes": [{"id": "src/a.ts", "ext": ".ts"},
                                    {"id": "src/a.ts::run", "ext": ".ts"}]})",
                     "run");
  EXPECT_EQ(ids(r.files), (Ids{R"("src/a.ts::run")", R"("src/a.ts")"}));
  EXPECT_EQ(scores(r.files), (std::vector<long long>{8, 5}));
}

TEST_F(Retrieve, RowKeysFollowTheNodeWithoutContent) {
  const auto r = run(R"({"nodes": [
      {"id": "src/x.ts", "kind": "file", "path": "src/x.ts", "ext": ".ts", "size": 3,
       "keywords": [], "content": "abc", "summary": "", "file_hash": "12345678"},
      {"_score": "old", "id": "README.MD", "ext": ".MD", "summary": "readme"}]})",
                     "readme");
  ASSERT_EQ(r.files.size(), 2u);
  // path 3 + summary 3 - 1 (general/docs: .MD is docs for scoring) - 2 (.md) = 3;
  // the row's own role reads the ext as stored.
  EXPECT_EQ(json::dumps(r.files[1], json::Style::OneLine),
            R"({"_score": 3, "id": "README.MD", "ext": ".MD", "summary": "readme", )"
            R"("_role": "code", "_intent": "general"})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.files[0].as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "path", "ext", "size", "keywords",
                                            "summary", "file_hash", "_score", "_role",
                                            "_intent"}));
}

TEST_F(Retrieve, FallsBackToTheFirstNodesWhenNothingScores) {
  // Documentation under a general query scores -3.
  const char* graph = R"({"nodes": [
      {"id": "a.md", "ext": ".md", "content": "A"}, {"id": "b.md", "ext": ".md"},
      {"id": "c.md", "ext": ".md"}, {"id": "d.md", "ext": ".md"}, {"id": "e.md", "ext": ".md"}]})";
  auto r = run(graph, "zzz", 3);
  EXPECT_EQ(ids(r.files), (Ids{R"("a.md")", R"("b.md")", R"("c.md")"}));
  EXPECT_EQ(json::dumps(r.files[0], json::Style::OneLine),
            R"({"id": "a.md", "ext": ".md", "content": "A"})");
  EXPECT_EQ(run(graph, "zzz", 9).files.size(), 5u);
  EXPECT_EQ(run(graph, "zzz", -1).files.size(), 4u);
  EXPECT_EQ(run(graph, "zzz", -7).files.size(), 0u);
  EXPECT_TRUE(run(graph, "zzz", 0).files.empty());
  // A node scoring exactly 0 is not chosen (docs weigh 2 under "explain", .md
  // loses 2); with nothing else chosen the first nodes come back unchanged.
  const char* zero = R"({"nodes": [{"id": "a.md", "ext": ".md"}, {"id": "b.ts", "ext": ".ts"}]})";
  EXPECT_EQ(scores(run(zero, "explain zzz").files), (std::vector<long long>{5}));
  EXPECT_EQ(json::dumps(json::Value(run(R"({"nodes": [{"id": "a.md", "ext": ".md"}]})",
                                        "explain zzz").files),
                        json::Style::OneLine),
            R"([{"id": "a.md", "ext": ".md"}])");
  // Limits of 0 or less take no row even when nodes score.
  EXPECT_EQ(ids(run(R"({"nodes": [{"id": "x.ts", "ext": ".ts"}, {"id": "y.ts"}]})", "x", -1).files),
            Ids{R"("x.ts")"});
}

TEST_F(Retrieve, TiesComeInCodePointOrderOfIds) {
  const auto r = run(R"({"nodes": [{"id": "src/\u00e9.ts", "ext": ".ts"}, {"id": "src/c.ts", "ext": ".ts"},
                                   {"id": "src/b.ts", "ext": ".ts"}, {"id": "src/b.ts", "ext": ".ts", "n": 2}]})",
                     "zzz");
  EXPECT_EQ(ids(r.files), (Ids{R"("src/b.ts")", R"("src/c.ts")", R"("src/\u00e9.ts")"}));
  EXPECT_EQ(r.files[0].get("n"), nullptr);  // equal entries keep graph order
}

TEST_F(Retrieve, DegreeBonusAndButtonBadgeConsumers) {
  std::string edges;
  for (int i = 0; i < 12; ++i) {
    edges += R"({"from": "src/hub.ts", "to": "t)" + std::to_string(i) + R"(", "rel": "references"},)";
    if (i < 7) edges += R"({"from": "s)" + std::to_string(i) + R"(", "to": "src/mid.ts", "rel": "references"},)";
  }
  const std::string graph =
      R"({"nodes": [{"id": "src/hub.ts", "ext": ".ts"}, {"id": "src/mid.ts", "ext": ".ts"},
                    {"id": "src/low.ts", "ext": ".ts"}], "edges": [)" +
      edges + R"({"from": "src/low.ts", "to": "src/low.ts", "rel": "references"}]})";
  const auto r = run(graph.c_str(), "zzz");
  EXPECT_EQ(ids(r.files), (Ids{R"("src/hub.ts")", R"("src/mid.ts")", R"("src/low.ts")"}));
  EXPECT_EQ(scores(r.files), (std::vector<long long>{5 + 4, 5 + 2, 5}));  // 12, 7 and 2 ends

  const char* ui = R"({"nodes": [{"id": "src/x.ts", "ext": ".ts"}, {"id": "src/y.ts", "ext": ".ts"},
                                 {"id": "src/z.ts", "ext": ".ts"}], "edges": [
      {"from": "src/x.ts", "to": "components/ui/Button.tsx", "rel": "imports"},
      {"from": "src/y.ts", "to": "components/StatusBadge.tsx", "rel": "imports"},
      {"from": "src/z.ts", "to": "components/ui/Button.tsx", "rel": "imports"},
      {"from": "src/z.ts", "to": "components/StatusBadge.tsx", "rel": "imports"},
      {"from": "src/y.ts", "to": "Button", "rel": "references"}]})";
  // "fix the button": edit/code 2 + ext 4 = 6; +6 for a button consumer, -2 for a badge one.
  auto b = run(ui, "fix the button");
  EXPECT_EQ(ids(b.files), (Ids{R"("src/x.ts")", R"("src/z.ts")", R"("src/y.ts")"}));
  EXPECT_EQ(scores(b.files), (std::vector<long long>{12, 10, 4}));
  // "button badge": general/code 1 + ext 4 = 5; +6 and +4, nobody loses.
  b = run(ui, "button badge");
  EXPECT_EQ(ids(b.files), (Ids{R"("src/z.ts")", R"("src/x.ts")", R"("src/y.ts")"}));
  EXPECT_EQ(scores(b.files), (std::vector<long long>{15, 11, 9}));
}

TEST_F(Retrieve, CapabilityBoostsExactAndByPrefix) {
  const char* graph = R"({"nodes": [
      {"id": "apps/site.web/index.ts", "ext": ".ts"},
      {"id": "apps/site.web/index.ts::load", "ext": ".ts"},
      {"id": "lib/legacy.older/a.ts", "ext": ".ts"},
      {"id": "src/exact.ts", "ext": ".ts"},
      {"id": "src/exact.ts.bak", "ext": ".ts"}], "edges": [
      {"from": "src/other.ts", "to": "src/exact.ts", "rel": "references"}]})";
  const auto plain = run(graph, "zzz");
  write_index("## Site\nkeywords: zzz\n- apps/site.web/\n- lib/legacy.old*\n- src/exact.ts\n");
  const auto boosted = run(graph, "zzz");
  std::map<std::string, long long> before, after;
  for (const auto& row : plain.files) before[row.get("id")->as_string()] = row.get("_score")->as_int();
  for (const auto& row : boosted.files) after[row.get("id")->as_string()] = row.get("_score")->as_int();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after["apps/site.web/index.ts"] - before["apps/site.web/index.ts"], 6);
  EXPECT_EQ(after["apps/site.web/index.ts::load"] - before["apps/site.web/index.ts::load"], 6);
  EXPECT_EQ(after["lib/legacy.older/a.ts"] - before["lib/legacy.older/a.ts"], 6);
  EXPECT_EQ(after["src/exact.ts"] - before["src/exact.ts"], 6);
  EXPECT_EQ(after["src/exact.ts.bak"] - before["src/exact.ts.bak"], 0);
  // An edge end that is an exact boost key gains 2 (no rows here, so no
  // chosen-end bonus): it now ranks above an imports edge scoring 1.
  const char* edges = R"({"edges": [{"from": "y", "to": "w", "rel": "imports"},
      {"from": "x", "to": "src/exact.ts", "rel": "contains"},
      {"from": "x", "to": "apps/site.web/index.ts", "rel": "contains"}]})";
  const auto e = run(edges, "zzz", 0);
  ASSERT_EQ(e.edges.size(), 2u);
  EXPECT_EQ(e.edges[0].get("to")->as_string(), "src/exact.ts");

  // An index path that is a directory counts as no index.
  EXPECT_EQ(json::dumps(retrieve(json::parse(graph), "zzz", 20, 40, dir_).to_json(), json::Style::OneLine),
            json::dumps(plain.to_json(), json::Style::OneLine));
}

TEST_F(Retrieve, EdgesRankedByTermsChosenEndsAndImports) {
  const char* graph = R"({"nodes": [{"id": "src/app.ts", "ext": ".ts"}], "edges": [
      {"from": "src/other.ts", "to": "src/x.ts", "rel": "contains"},
      {"from": "src/app.ts", "to": "react", "rel": "imports"},
      {"from": "b", "to": "y", "rel": "imports"},
      {"from": "a", "to": "z", "rel": "imports"},
      {"from": "a", "to": "x", "rel": "imports", "n": 1},
      {"from": "a", "to": "x", "rel": "imports", "n": 2},
      {"from": "lib/zzz.ts", "to": "q", "rel": "references"}]})";
  // zzz in the text 2; chosen end +4 with imports +1 = 5; other imports 1; contains 0.
  EXPECT_EQ(dump(graph, "zzz", 20, 5),
            R"({"files": [{"id": "src/app.ts", "ext": ".ts", "_score": 5, "_role": "code", )"
            R"("_intent": "general"}], "edges": [)"
            R"({"from": "src/app.ts", "to": "react", "rel": "imports"}, )"
            R"({"from": "lib/zzz.ts", "to": "q", "rel": "references"}, )"
            R"({"from": "a", "to": "x", "rel": "imports", "n": 1}, )"
            R"({"from": "a", "to": "x", "rel": "imports", "n": 2}, )"
            R"({"from": "a", "to": "z", "rel": "imports"}]})");
  EXPECT_EQ(run(graph, "zzz", 20, -1).edges.size(), 5u);  // all six scored but the last
  EXPECT_EQ(run(graph, "zzz", 20, 0).edges.size(), 0u);
  // Without chosen rows (limit 0) the chosen-end bonus is gone but imports still score.
  EXPECT_EQ(run(graph, "zzz", 0, 1).edges[0].get("from")->as_string(), "lib/zzz.ts");
}

TEST_F(Retrieve, EdgeFallbackTakesTheGraphsFirstEdges) {
  const char* graph = R"({"nodes": [{"id": "a.md", "ext": ".md"}], "edges": [
      {"from": "p", "to": "q", "rel": "contains"}, {"from": "r", "to": "s", "rel": "contains"},
      {"from": "t", "to": "u", "rel": "contains"}]})";
  EXPECT_EQ(dump(graph, "zzz", 5, 2),
            R"({"files": [{"id": "a.md", "ext": ".md"}], "edges": [)"
            R"({"from": "p", "to": "q", "rel": "contains"}, {"from": "r", "to": "s", "rel": "contains"}]})");
  EXPECT_EQ(run(graph, "zzz", 5, -1).edges.size(), 2u);
  // Scored edges that a negative limit leaves none of fall back the same way.
  const char* one = R"({"edges": [{"from": "a", "to": "b", "rel": "imports"},
                                  {"from": "c", "to": "d", "rel": "contains"},
                                  {"from": "e", "to": "f", "rel": "contains"}]})";
  const auto r = run(one, "zzz", 5, -1);
  ASSERT_EQ(r.edges.size(), 2u);
  EXPECT_EQ(r.edges[1].get("from")->as_string(), "c");
}

TEST_F(Retrieve, DuplicateIdsGiveOneRow) {
  const auto r = run(R"({"nodes": [{"id": "a.ts", "ext": ".ts"},
                                   {"id": "a.ts", "ext": ".ts", "summary": "zzz"}]})",
                     "zzz");
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].get("summary")->as_string(), "zzz");
}

TEST_F(Retrieve, StrangeButValidGraphsNeverFail) {
  // Ids of mixed kinds sort by their text form; null and missing ids read as
  // empty text (one file key), and 5 and "5" share a file key.
  const auto mixed = run(R"({"nodes": [{"id": 5}, {"id": "5"}, {"id": 3.5}, {"id": null},
      {"id": true}, {"id": [1]}, {"id": {"a": 1}}, {"kind": "file"}]})", "zzz");
  EXPECT_EQ(ids(mixed.files), (Ids{"null", "3.5", "5", "[1]", "true", R"({"a": 1})"}));
  // All-number ids sort by value.
  EXPECT_EQ(ids(run(R"({"nodes": [{"id": 10}, {"id": 2}, {"id": 2.5}]})", "zzz").files),
            (Ids{"2", "2.5", "10"}));
  // Null keywords under a route query, odd edge ends, a numeric end that
  // matches no text id.
  const auto odd = run(R"({"nodes": [{"id": "src/api/orders.ts", "ext": ".ts", "keywords": null},
      {"id": 7, "summary": 7, "keywords": "orders", "kind": ["symbol"]}], "edges": [
      {"from": 7, "to": [1, 2], "rel": null}, {"from": {"x": 1}, "to": "7"},
      {"from": null, "to": "src/api/orders.ts", "rel": "imports"}, {"rel": 3}]})",
                       "GET /orders fails");
  EXPECT_EQ(ids(odd.files), (Ids{R"("src/api/orders.ts")", "7"}));
  EXPECT_EQ(odd.files[0].get("_score")->as_int(), 17);
  // Text "orders" 2 + chosen end 4 + imports 1; then the numeric end 7 meets
  // the numeric id 7 (4); the text end "7" meets nothing.
  ASSERT_EQ(odd.edges.size(), 2u);
  EXPECT_EQ(json::dumps(odd.edges[0], json::Style::OneLine),
            R"({"from": null, "to": "src/api/orders.ts", "rel": "imports"})");
  EXPECT_EQ(json::dumps(odd.edges[1], json::Style::OneLine),
            R"({"from": 7, "to": [1, 2], "rel": null})");
}

// A plain reading of the ranking rules, written for clarity rather than
// speed, to check retrieve's fast paths (id table, edge runs, partial sorts)
// on a generated graph with duplicates, foreign edge ends and many ties.
TEST_F(Retrieve, MatchesAPlainReadingOnAGeneratedGraph) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  json::Array nodes, edges;
  std::vector<std::string> file_ids;
  for (int f = 0; f < 400; ++f) {
    const std::string id = "dir" + std::to_string(pick(5)) + "/f" + std::to_string(pick(300)) +
                           (pick(4) ? ".ts" : ".md");  // repeats give duplicate ids
    file_ids.push_back(id);
    nodes.push_back(json::Object{{"id", id}, {"kind", "file"}, {"ext", id.substr(id.size() - 3)}});
    for (int k = 0, n = pick(4); k < n; ++k) {
      const std::string sid = id + "::sym" + std::to_string(k);
      nodes.push_back(json::Object{{"id", sid}, {"kind", "symbol"}, {"ext", ".ts"},
                                   {"confidence", pick(2) ? "high" : "medium"}});
      edges.push_back(json::Object{{"from", id}, {"to", sid}, {"rel", "contains"}});
    }
    for (int k = 0, n = pick(5); k < n; ++k) {
      const int r = pick(10);
      const std::string to = r == 0   ? "components/ui/Button.tsx"
                             : r == 1 ? "ui/StatusBadge"
                             : r < 6  ? file_ids[static_cast<std::size_t>(pick(f + 1))]
                                      : "pkg" + std::to_string(pick(50));
      edges.push_back(json::Object{{"from", pick(9) ? id : "elsewhere/x.ts"}, {"to", to},
                                   {"rel", pick(3) ? "imports" : "references"}});
    }
  }
  const json::Value graph(json::Object{{"nodes", nodes}, {"edges", edges}});
  const std::string query = "fix the button badge f1 dir2";
  const std::vector<std::string> terms = tokenize_query(query);

  std::map<std::string, long long> degree;
  std::set<std::string> buttons, badges;
  for (const json::Value& e : edges) {
    const std::string frm = e.get("from")->as_string(), to = e.get("to")->as_string();
    ++degree[frm];
    ++degree[to];
    if (e.get("rel")->as_string() == "imports") {
      std::string lower = to;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find("button") != std::string::npos) buttons.insert(frm);
      if (lower.find("badge") != std::string::npos) badges.insert(frm);
    }
  }
  std::vector<std::pair<long long, std::size_t>> scored;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string id = nodes[i].get("id")->as_string();
    long long s = score_node(nodes[i], terms, query) + std::min(degree[id] / 3, 4LL);
    s += buttons.count(id) ? 6 : 0;
    s += badges.count(id) ? 4 : 0;  // the query names both: no -2
    if (s > 0) scored.emplace_back(s, i);
  }
  std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return nodes[a.second].get("id")->as_string() < nodes[b.second].get("id")->as_string();
  });
  std::vector<std::pair<std::string, long long>> want_rows;
  std::set<std::string> seen, chosen;
  for (const auto& [s, i] : scored) {
    if (want_rows.size() >= 250) break;
    const std::string id = nodes[i].get("id")->as_string();
    const std::string base =
        nodes[i].get("kind")->as_string() == "symbol" ? id.substr(0, id.find("::")) : id;
    if (!seen.insert(base).second) continue;
    want_rows.emplace_back(id, s);
    chosen.insert(id);
  }
  std::vector<std::pair<long long, std::size_t>> escored;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::string frm = edges[i].get("from")->as_string(), to = edges[i].get("to")->as_string();
    const std::string rel = edges[i].get("rel")->as_string();
    long long s = 2LL * score_text(frm + " " + rel + " " + to, terms);
    s += (chosen.count(frm) || chosen.count(to)) ? 4 : 0;
    s += rel == "imports" ? 1 : 0;
    if (s > 0) escored.emplace_back(s, i);
  }
  std::stable_sort(escored.begin(), escored.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    const auto& x = edges[a.second];
    const auto& y = edges[b.second];
    if (x.get("from")->as_string() != y.get("from")->as_string()) {
      return x.get("from")->as_string() < y.get("from")->as_string();
    }
    return x.get("to")->as_string() < y.get("to")->as_string();
  });

  ASSERT_GT(escored.size(), 150u);  // the limit cuts through ties
  ASSERT_FALSE(buttons.empty());
  ASSERT_FALSE(badges.empty());
  const RetrieveResult got = retrieve(graph, query, 250, 150, index_);
  std::vector<std::pair<std::string, long long>> got_rows;
  for (const json::Value& r : got.files) {
    got_rows.emplace_back(r.get("id")->as_string(), r.get("_score")->as_int());
  }
  EXPECT_EQ(got_rows, want_rows);
  ASSERT_EQ(got.edges.size(), std::min<std::size_t>(150, escored.size()));
  for (std::size_t k = 0; k < got.edges.size(); ++k) {
    EXPECT_EQ(json::dumps(got.edges[k], json::Style::OneLine),
              json::dumps(edges[escored[k].second], json::Style::OneLine))
        << k;
  }
  // A negative limit keeps all scored edges but the lowest-ranked.
  EXPECT_EQ(retrieve(graph, query, 250, -5, index_).edges.size(), escored.size() - 5);
}

// A graph large enough to be scored in many chunks, where most scores tie:
// a few names in a few directories, ids given twice, symbols of the same
// file in different chunks and edges that repeat. Whatever the number of
// threads, the rows, their nodes and the edges must be the same, in the
// same order, and so must a graph whose ids mix text and numbers.
TEST_F(Retrieve, ManyThreadsRankAsOneThreadDoes) {
  const char* const dirs[] = {"src/api/", "src/pages/", "lib/", "docs/"};
  const char* const names[] = {"order", "payment", "button", "badge", "status"};
  for (bool numeric_ids : {false, true}) {
    json::Array nodes, edges;
    for (int i = 0; i < 20000; ++i) {
      const std::string file = std::string(dirs[i % 4]) + names[(i / 4) % 5] + std::to_string(i % 97) +
                               (i % 3 ? ".ts" : ".md");
      const bool symbol = i % 2 == 1;
      json::Object node{{"id", symbol ? file + "::" + names[i % 5] : file},
                        {"kind", symbol ? "symbol" : "file"},
                        {"ext", i % 3 ? ".ts" : ".md"},
                        {"summary", std::string("Handles the ") + names[(i / 7) % 5] + " flow"},
                        {"keywords", json::Array{names[i % 5], "handler"}}};
      if (numeric_ids && i % 1000 == 0) node.set("id", json::Value(static_cast<std::int64_t>(i % 3000)));
      nodes.push_back(json::Value(std::move(node)));
      const std::string to = i % 5 == 0 ? "components/ui/Button.tsx" : file;
      edges.push_back(json::Value(json::Object{{"from", file}, {"to", to}, {"rel", i % 4 ? "imports" : "contains"}}));
    }
    const json::Value graph(json::Object{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}});
    // Limits that cut through ties; all edges but the last few.
    for (const auto& [top_files, top_edges] : {std::pair{400LL, 300LL}, {250LL, -3LL}}) {
      const char* query = "fix the order payment button status";
      const RetrieveResult one = retrieve(graph, query, top_files, top_edges, index_, 1);
      const RetrieveResult many = retrieve(graph, query, top_files, top_edges, index_, 8);
      ASSERT_EQ(one.file_nodes.size(), one.files.size());
      ASSERT_EQ(one.files.size(), std::size_t(top_files));
      EXPECT_EQ(json::dumps(many.to_json(), json::Style::OneLine),
                json::dumps(one.to_json(), json::Style::OneLine))
          << numeric_ids << " " << top_files;
      EXPECT_EQ(many.file_nodes, one.file_nodes);
    }
  }
}

// The passes are cut into chunks of 8,192 entries whatever the number of
// threads, so comparing thread counts cannot see a fault in the cutting:
// these graphs, just past one chunk, are checked against a plain reading.
// Nodes that score nothing (notes, which a general query marks down),
// around the few that a test places.
json::Array filler_nodes(std::size_t n) {
  json::Array nodes;
  for (std::size_t i = 0; i < n; ++i) {
    nodes.push_back(json::Object{{"id", "docs/n" + std::to_string(i) + ".md"}, {"kind", "file"},
                                 {"ext", ".md"}, {"keywords", json::Array{}}});
  }
  return nodes;
}

TEST_F(Retrieve, TiesAcrossChunksBreakByIdThenGraphPosition) {
  json::Array nodes = filler_nodes(9000);
  // Equal scores; their ids order them against their places in the graph.
  const std::pair<std::size_t, const char*> matches[] = {
      {0, "src/invoice_c.ts"}, {8500, "src/invoice_a.ts"}, {8600, "src/invoice_b.ts"}};
  for (const auto& [at, id] : matches) {
    nodes[at] = json::Object{{"id", id}, {"kind", "file"}, {"ext", ".ts"}, {"keywords", json::Array{}}};
  }
  const std::string query = "invoice";
  const std::vector<std::string> terms = tokenize_query(query);
  std::vector<std::tuple<long long, std::string, std::size_t>> plain;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const long long s = score_node(nodes[i], terms, query);
    if (s > 0) plain.emplace_back(-s, nodes[i].get("id")->as_string(), i);
  }
  std::stable_sort(plain.begin(), plain.end());
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(std::get<0>(plain[0]), std::get<0>(plain[2]));  // all three tie
  std::vector<std::size_t> want_nodes;
  Ids want_ids;
  for (const auto& [s, id, i] : plain) {
    want_nodes.push_back(i);
    want_ids.push_back("\"" + id + "\"");
  }
  const json::Value graph(json::Object{{"nodes", std::move(nodes)}, {"edges", json::Array{}}});
  for (unsigned workers : {1u, 8u}) {
    const RetrieveResult got = retrieve(graph, query, 5, 5, index_, workers);
    EXPECT_EQ(ids(got.files), want_ids) << workers;
    EXPECT_EQ(got.file_nodes, want_nodes) << workers;
  }
}

TEST_F(Retrieve, TheLastEntryOfAChunkIsScored) {
  constexpr std::size_t kLastOfFirstChunk = 8191;
  json::Array nodes = filler_nodes(9000);
  nodes[kLastOfFirstChunk] =
      json::Object{{"id", "src/invoice.ts"}, {"kind", "file"}, {"ext", ".ts"}, {"keywords", json::Array{}}};
  json::Array edges;
  for (std::size_t i = 0; i < 9000; ++i) {
    const std::string to = i == kLastOfFirstChunk ? "lib/invoice" : "lib/n" + std::to_string(i);
    edges.push_back(json::Object{{"from", "x/n" + std::to_string(i)}, {"to", to}, {"rel", "contains"}});
  }
  const json::Value graph(json::Object{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}});
  for (unsigned workers : {1u, 8u}) {
    const RetrieveResult got = retrieve(graph, "invoice", 5, 5, index_, workers);
    ASSERT_EQ(got.files.size(), 1u) << workers;
    EXPECT_EQ(got.files[0].get("id")->as_string(), "src/invoice.ts") << workers;
    EXPECT_EQ(got.file_nodes, std::vector<std::size_t>{kLastOfFirstChunk}) << workers;
    ASSERT_EQ(got.edges.size(), 1u) << workers;
    EXPECT_EQ(got.edges[0].get("to")->as_string(), "lib/invoice") << workers;
  }
}

TEST_F(Retrieve, ShapesThatAreNoGraphAreErrors) {
  for (const char* bad : {"[]", R"({"nodes": {}})", R"({"nodes": [1]})", R"({"edges": ["x"]})",
                          R"({"edges": "abc"})"}) {
    EXPECT_THROW(run(bad, "x"), json::TypeError) << bad;
  }
}

}  // namespace
}  // namespace quorvel::fer
