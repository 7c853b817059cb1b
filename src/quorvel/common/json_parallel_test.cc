// The run reader must give exactly what one sequential parse gives (value,
// elements handed on in order with their spans, deferred literals), or give
// up: never a different answer, whatever the runs' size and thread count.
#include "quorvel/common/json_parallel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "quorvel/common/files.h"
#include "support/testing.h"

namespace quorvel::json {
namespace {

namespace fs = std::filesystem;

// Everything a parse hands on, written down in order.
struct Trace {
  std::vector<std::string> events;
  std::vector<ParseOptions::Span> deferred;
  std::string value;
};

// Node members kept by a ranked load; edges keep everything.
bool keep(std::string_view list, int depth, std::string_view key) {
  return depth != 3 || list != "nodes" || key == "id" || key == "keywords" || key == "content";
}

std::string event(std::string_view key, const Value* v, ParseOptions::Span span) {
  if (v == nullptr) return "begin " + std::string(key);
  return std::string(key) + " " + std::to_string(span.offset) + "+" + std::to_string(span.length) + " " +
         dumps(*v, Style::OneLine);
}

Trace sequential(const fs::path& file) {
  Trace t;
  std::vector<ParseOptions::Span> spans;
  std::string list;
  ParseOptions opts;
  opts.skip_bom = true;
  opts.defer_key = "content";
  opts.deferred = &t.deferred;
  opts.element_spans = &spans;
  opts.element_sink = [&](std::string_view key, Value* v) {
    list = key;
    t.events.push_back(event(key, v, v ? spans.back() : ParseOptions::Span{}));
  };
  opts.keep_member = [&](int depth, std::string_view key) {
    if (depth == 1) list.clear();
    return keep(list, depth, key);
  };
  t.value = dumps(parse_file(file, opts), Style::OneLine);
  return t;
}

std::optional<Trace> in_runs(const fs::path& file, unsigned workers, std::size_t run_bytes, bool whole_runs) {
  Trace t;
  RunsOptions opts;
  opts.skip_bom = true;
  opts.defer_key = "content";
  opts.deferred = &t.deferred;
  opts.keep_member = keep;
  // A poor guess on purpose: runs of edges are parsed again.
  opts.guess_list = [](std::string_view) { return std::string("nodes"); };
  opts.element_sink = [&](std::string_view key, Value* v, ParseOptions::Span span) {
    t.events.push_back(event(key, v, span));
  };
  if (whole_runs) {
    opts.run_sink = [&](std::string_view key, std::vector<Value>& vs, std::vector<ParseOptions::Span>& spans) {
      for (std::size_t i = 0; i < vs.size(); ++i) t.events.push_back(event(key, &vs[i], spans[i]));
    };
  }
  opts.workers = workers;
  opts.run_bytes = run_bytes;
  files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::optional<Value> v = parse_lists_in_runs(fd.get(), opts);
  if (!v) return std::nullopt;
  t.value = dumps(*v, Style::OneLine);
  return t;
}

// A stored graph's form: indented by 2, contents with escapes that look
// like cuts once decoded, a deferred member outside the nodes, repeated
// keys, an empty list, lists of scalars and a member between the lists.
std::string graph_text() {
  Array nodes;
  for (int i = 0; i < 40; ++i) {
    Object n;
    n.set("id", "src/f" + std::to_string(i) + ".py");
    n.set("kind", i % 3 ? "symbol" : "file");
    n.set("keywords", Array{"alpha", "\xc3\xa9t\xc3\xa9", std::to_string(i)});
    n.set("content", "line one\n    {\"x\": [1, 2]},\n\t\"quoted\" \\ \xf0\x9f\x98\x80 " + std::string(i * 7, 'z'));
    n.set("nested", Object{{"deep", Array{Object{{"content", "kept deeper"}}}}});
    nodes.push_back(Value(std::move(n)));
  }
  nodes.push_back(Value(Array{1, 2}));
  Array edges;
  for (int i = 0; i < 30; ++i) {
    edges.push_back(Value(Object{{"from", "src/f" + std::to_string(i) + ".py"}, {"to", "os"}, {"rel", "imports"}}));
  }
  Object g;
  g.set("root", "/tmp/p");
  g.set("node_count", 41);
  g.set("empty", Array());
  g.set("nodes", Value(std::move(nodes)));
  g.set("content", "top-level text");
  g.set("scalars", Array{1, "two", nullptr});
  g.set("edges", Value(std::move(edges)));
  return dumps(Value(std::move(g)), Style::Indent2);
}

class RunsReader : public ::testing::Test {
 protected:
  fs::path write(const std::string& text) {
    fs::path p = tmp_.path() / ("g" + std::to_string(n_++) + ".json");
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  quorvel::testing::TempDir tmp_;
  int n_ = 0;
};

TEST_F(RunsReader, AnyCutAndThreadCountGivesTheSequentialParse) {
  // A repeated "nodes" key (its last list counts) and a byte-order mark on
  // top of the graph's own form.
  std::string text = graph_text();
  text.insert(text.rfind('}'), ",\n  \"nodes\": [\n    {\n      \"id\": \"again\"\n    }\n  ]\n");
  const fs::path file = write("\xef\xbb\xbf" + text);
  const Trace want = sequential(file);
  ASSERT_GT(want.events.size(), 70u);
  for (std::size_t run_bytes : {1, 7, 50, 333, 4096, 1 << 20}) {
    for (unsigned workers : {1u, 3u, 8u}) {
      for (bool whole_runs : {false, true}) {
        const std::optional<Trace> got = in_runs(file, workers, run_bytes, whole_runs);
        ASSERT_TRUE(got) << run_bytes << " " << workers;
        EXPECT_EQ(got->value, want.value) << run_bytes << " " << workers;
        EXPECT_EQ(got->events, want.events) << run_bytes << " " << workers;
        ASSERT_EQ(got->deferred.size(), want.deferred.size());
        for (std::size_t i = 0; i < want.deferred.size(); ++i) {
          EXPECT_EQ(got->deferred[i].offset, want.deferred[i].offset);
          EXPECT_EQ(got->deferred[i].length, want.deferred[i].length);
        }
      }
    }
  }
}

// Faults anywhere, including inside a run or at a cut, and documents whose
// lines only look like cuts: the reader gives up (the sequential reader
// names the fault) or gives what the sequential parse gives.
TEST_F(RunsReader, GivesUpOnEveryFaultAndNeverAnswersOtherwise) {
  const std::string good = graph_text();
  const std::size_t mid = good.find("\"src/f20.py\"");
  const std::size_t edge = good.find("\"from\"");
  struct Case {
    const char* name;
    std::string text;
    bool faulty;
  };
  auto replaced = [&](std::size_t at, std::size_t n, const std::string& with) {
    std::string t = good;
    t.replace(at, n, with);
    return t;
  };
  const std::vector<Case> cases = {
      {"invalid UTF-8 in a node", replaced(mid + 2, 1, "\xc0"), true},
      {"bad escape in a node", replaced(mid + 2, 1, "\\x"), true},
      {"comma dropped between nodes", replaced(good.find("},\n    {", mid), 2, "}\n"), true},
      {"extra data after the map", good + " {}", true},
      {"a second byte-order mark", "\xef\xbb\xbf\xef\xbb\xbf" + good, true},
      {"an edge's value missing", replaced(edge, 6, "\"from\": ,"), true},
      {"the lists never closed", good.substr(0, good.rfind("\n  ]")), true},
      {"a raw line break in a string", replaced(mid + 2, 1, "\n    {"), true},
      {"a cut inside a nested list",
       "{\n  \"nodes\": [\n    {\"a\": [\n    {\"b\": 1},\n    {\"c\": 2}]},\n    {\"d\": 3}\n  ]\n}", false},
      {"a cut inside a top-level map", "{\n  \"meta\": {\"x\": [\n    {\"y\": 1}]},\n  \"nodes\": []\n}", false},
      {"one line", "{\"nodes\": [{\"id\": \"a\"}, {\"id\": \"b\"}], \"edges\": []}", false},
      {"not a map", "[\n    {\"id\": 1}\n]", false},
  };
  for (const Case& c : cases) {
    const fs::path file = write(c.text);
    std::optional<Trace> want;
    try {
      want = sequential(file);
    } catch (const ParseError&) {
    }
    ASSERT_EQ(!want, c.faulty) << c.name;
    for (std::size_t run_bytes : {1, 9, 200}) {
      const std::optional<Trace> got = in_runs(file, 4, run_bytes, true);
      if (c.faulty) {
        EXPECT_FALSE(got) << c.name << " " << run_bytes;
      } else if (got) {
        EXPECT_EQ(got->value, want->value) << c.name;
        EXPECT_EQ(got->events, want->events) << c.name;
      }
    }
  }
}

TEST_F(RunsReader, EveryTruncationGivesUp) {
  const std::string good = graph_text();
  const fs::path file = write(good);
  for (std::size_t n = 0; n < good.size(); n += 1 + n % 37) {
    ::truncate(file.c_str(), off_t(n));
    EXPECT_FALSE(in_runs(file, 4, 64, true)) << n;
  }
}

}  // namespace
}  // namespace quorvel::json
