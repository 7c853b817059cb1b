// The run reader must give exactly what one sequential parse gives (value,
// elements handed on in order with their spans, deferred literals), or give
// up: never a different answer, whatever the runs' size and thread count.
#include "quorvel/common/json_parallel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json_parallel_internal.h"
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

// `during`, when set, runs once, at the first call of the sink.
std::optional<Trace> in_runs(const fs::path& file, unsigned workers, std::size_t run_bytes, bool whole_runs,
                             std::function<void()> during = nullptr) {
  Trace t;
  RunsOptions opts;
  opts.skip_bom = true;
  opts.defer_key = "content";
  opts.deferred = &t.deferred;
  opts.keep_member = keep;
  // A poor guess on purpose: runs of edges are parsed again.
  opts.guess_list = [](std::string_view) { return std::string("nodes"); };
  opts.element_sink = [&](std::string_view key, Value* v, ParseOptions::Span span) {
    if (during) std::exchange(during, nullptr)();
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
// keys, an empty list, lists of scalars, members between the lists and
// top-level strings whose escaped quotes and backslashes look like their
// end. `nodes` nodes, the one at `big_at` with `big` more bytes of content.
std::string graph_text(int nodes_n = 40, int big_at = -1, std::size_t big = 0) {
  Array nodes;
  for (int i = 0; i < nodes_n; ++i) {
    Object n;
    n.set("id", "src/f" + std::to_string(i) + ".py");
    n.set("kind", i % 3 ? "symbol" : "file");
    n.set("keywords", Array{"alpha", "\xc3\xa9t\xc3\xa9", std::to_string(i)});
    n.set("content", "line one\n    {\"x\": [1, 2]},\n\t\"quoted\" \\ \xf0\x9f\x98\x80 " +
                         std::string(std::size_t(i % 40) * 7 + (i == big_at ? big : 0), 'z'));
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
  g.set("node_count", nodes_n + 1);
  g.set("empty", Array());
  g.set("nodes", Value(std::move(nodes)));
  g.set("content", "top-level \"quoted\" text \\");
  g.set("say \"when\\\"", Array{"\\"});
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
  // The run reader answers `file` by itself, as the sequential parse does.
  static void expect_sequential(const fs::path& file, const Trace& want, unsigned workers, std::size_t run_bytes,
                                bool whole_runs) {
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
      for (bool whole_runs : {false, true}) expect_sequential(file, want, workers, run_bytes, whole_runs);
    }
  }
}

// At the sizes a program chooses (runs of 256 KiB, read on in steps of
// 64 KiB, more runs than the workers hold at once, a node longer than a
// run, the sequential reader's window passed several times), checked
// against the sequential reader rather than against another thread count.
TEST_F(RunsReader, AGraphPastEveryRunBoundaryGivesTheSequentialParse) {
  const fs::path file = write(graph_text(3000, 1500, 700000));
  ASSERT_GT(fs::file_size(file), std::size_t(2) << 20);
  const Trace want = sequential(file);
  ASSERT_GT(want.events.size(), 3000u);
  for (unsigned workers : {2u, 8u}) expect_sequential(file, want, workers, 0, workers == 2);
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
      {"invalid UTF-8 before the lists", replaced(good.find("/tmp/p"), 1, "\xff"), true},
      {"invalid UTF-8 between the lists", replaced(good.find("top-level"), 1, "\xff"), true},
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

// A file rewritten in place while it is read (same size, a new
// modification time) may still parse, to a mix of old and new text: the
// reader gives up, so that its caller reads the file again in one pass.
TEST_F(RunsReader, AFileRewrittenDuringTheReadGivesUp) {
  const std::string good = graph_text();
  const std::size_t late = good.rfind("\"os\"") + 2;  // the last edge's target, read last
  for (unsigned workers : {1u, 4u}) {
    for (std::size_t run_bytes : {std::size_t(50), std::size_t(1) << 20}) {
      const fs::path file = write(good);
      const auto rewrite = [&] {
        files::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(::pwrite(fd.get(), "x", 1, off_t(late)), 1);
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::futimens(fd.get(), times), 0);
      };
      EXPECT_FALSE(in_runs(file, workers, run_bytes, false, rewrite)) << workers << " " << run_bytes;
      // What it holds now reads as well as before.
      EXPECT_TRUE(in_runs(file, workers, run_bytes, false)) << workers << " " << run_bytes;
    }
  }
}

// A document not laid out with a line per element (one line, or an element
// far longer than a run) gives up after reading a few runs of it: no run
// reads on to the end of the file looking for where its part begins or its
// last element ends. The sequential reader then reads it.
TEST_F(RunsReader, ADocumentThatDoesNotSplitGivesUpWithoutReadingItAgain) {
  constexpr std::size_t kRun = std::size_t(64) << 10;
  struct Case {
    const char* name;
    std::string text;
  };
  const Value one_line = parse(graph_text(7000));
  const std::vector<Case> cases = {
      {"one line", dumps(one_line, Style::OneLine)},
      {"a node of 2 MiB among lines", graph_text(400, 200, std::size_t(2) << 20)},
  };
  for (const Case& c : cases) {
    const fs::path file = write(c.text);
    ASSERT_GT(c.text.size(), std::size_t(2) << 20) << c.name;
    ASSERT_NO_THROW(sequential(file)) << c.name;
    for (unsigned workers : {1u, 8u}) {
      const std::size_t before = detail::bytes_read_in_runs();
      EXPECT_FALSE(in_runs(file, workers, kRun, true)) << c.name << " " << workers;
      // Each run at most once, and one run on by at most its reach (1 MiB).
      EXPECT_LE(detail::bytes_read_in_runs() - before, c.text.size() + (std::size_t(1) << 20) + kRun)
          << c.name << " " << workers;
    }
  }
}

}  // namespace
}  // namespace quorvel::json
