// Reader and writer throughput on a graph-shaped document: thousands of file
// nodes with ~20 KB of source text each, symbol nodes and edges, written the
// way graphs are stored (indent 2, ASCII only).
//
//   json_bench [benchmark flags]     runs the benchmarks
//   json_bench --write FILE [N]      writes the document (N file nodes) to FILE,
//                                    e.g. to time another reader on it
//   json_bench --write-one-line FILE [N]  the same on one line, as a graph
//                                    not stored by this system may be
//   json_bench --rss FILE            parses FILE once, prints time and peak RSS
//   json_bench --rss-dom FILE        the same through simdjson's DOM (comparison)
//   json_bench --rss-runs FILE W     reads FILE as a stored graph is loaded, in
//                                    runs on W workers or else in one pass
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/json_parallel.h"
#include "quorvel/common/json_parallel_internal.h"

namespace {

using quorvel::json::Array;
using quorvel::json::Object;
using quorvel::json::Value;

// Deterministic source-like text: code lines with quotes, backslashes,
// tabs and some non-ASCII, so the written form is full of escapes.
std::string source_text(unsigned seed, std::size_t bytes) {
  // Ten lines, picked by an index taken modulo a count computed with sizeof, so a line can be
  // added or removed with no other change.
  static const char* const kLines[] = {
      "def handle(request, *args):\n",
      "    return render(request, \"index.html\", {\"user\": user})\n",
      "\tif (x->next != NULL) { x = x->next; }\n",
      "    path = \"C:\\\\Users\\\\dev\\\\notes.txt\"  # caf\xc3\xa9\n",
      "// \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9 of the build \xf0\x9f\x9a\x80\n",
      "import { useState, useEffect } from 'react';\n",
      "    for (let i = 0; i < items.length; i++) total += items[i].price;\n",
      "\n",
      "class GraphStore(Base):\n",
      "        raise ValueError(f\"bad value: {value!r}\")\n",
  };
  std::string out;
  // The loop below stops only once the text reaches `bytes`, so the last line appended can run
  // past it; every line here is shorter than 128 bytes, so that overshoot still fits the
  // reservation.
  out.reserve(bytes + 128);
  // The result is at least `bytes` long and passes it by less than one line; `bytes` of 0 gives an
  // empty string.
  while (out.size() < bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed always yields the same text; callers
    // pass the file index, so nodes differ from each other but every run builds the same document.
    seed = seed * 1103515245u + 12345u;
    // The lowest bit of this update alternates between odd and even on each step, so the line is
    // picked from the bits at 16 and above.
    out += kLines[(seed >> 16) % (sizeof kLines / sizeof kLines[0])];
  }
  return out;
}

// For each of `files` files it adds one file node, five symbol nodes, five "contains" edges and
// four "imports" edges: 5000 files give 30000 nodes and 45000 edges.
Value graph(int files) {
  Array nodes, edges;
  int symbols = 0;
  for (int f = 0; f < files; ++f) {
    // f % 97 spreads the files over 97 package directories; the same id serves as node id, path
    // and edge endpoint.
    const std::string id = "src/pkg" + std::to_string(f % 97) + "/module_" + std::to_string(f) + ".py";
    Array keywords;
    // (f * 7 + k) % 500 draws from only 500 distinct keywords, so keywords repeat across files.
    for (int k = 0; k < 10; ++k) keywords.push_back("kw" + std::to_string((f * 7 + k) % 500));
    // The 20000-byte escaped content dominates the document's size; "size" is a separate number,
    // not the content's length.
    nodes.push_back(Object{{"id", id},
                           {"kind", "file"},
                           {"path", id},
                           {"ext", ".py"},
                           {"size", 20000 + f % 1000},
                           {"file_hash", "0123456789abcdef0123456789abcdef"},
                           {"summary", "Module " + std::to_string(f) + " \xe2\x80\x94 handles requests"},
                           {"keywords", keywords},
                           {"content", source_text(unsigned(f), 20000)}});
    // `symbols` advances with `s`, so it ends at five per file.
    for (int s = 0; s < 5; ++s, ++symbols) {
      const std::string name = "func_" + std::to_string(s);
      nodes.push_back(Object{{"id", id + "::" + name},
                             {"kind", "symbol"},
                             {"path", id},
                             {"ext", ".py"},
                             {"name", name},
                             {"symbol_kind", "function"},
                             {"line_start", s * 20 + 1},
                             {"line_end", s * 20 + 15},
                             {"body_hash", "fedcba9876543210"},
                             {"confidence", 0.9},
                             {"exported", s % 2 == 0},
                             {"summary", "def " + name + "(request)"},
                             {"keywords", Array{"func", name}}});
      edges.push_back(Object{{"from", id}, {"to", id + "::" + name}, {"rel", "contains"}});
    }
    // Targets are module (f + 31e) % files in pkg0: for f = 0 and 5000 files, modules 31, 62, 93
    // and 124.
    for (int e = 1; e <= 4; ++e)
      edges.push_back(Object{{"from", id},
                             {"to", "src/pkg0/module_" + std::to_string((f + e * 31) % files) + ".py"},
                             {"rel", "imports"}});
  }
  // Counted before the moves below, which leave the two arrays with no content to rely on.
  const auto n_nodes = std::int64_t(nodes.size()), n_edges = std::int64_t(edges.size());
  // Objects keep insertion order, so the written document has its scalar members first and the two
  // large lists, "nodes" then "edges", last.
  return Object{{"root", "/home/dev/project"},
                {"node_count", n_nodes},
                {"edge_count", n_edges},
                {"file_count", files},
                {"symbol_count", symbols},
                {"nodes", std::move(nodes)},
                {"edges", std::move(edges)}};
}

// Built once on first use and shared by every benchmark; JSON_BENCH_FILES sets the file count,
// default 5000, and a non-numeric value reads as 0 through atoi, giving empty lists.
const std::string& document() {
  static const std::string doc = [] {
    const char* env = std::getenv("JSON_BENCH_FILES");
    return quorvel::json::dumps(graph(env ? std::atoi(env) : 5000), quorvel::json::Style::Indent2);
  }();
  return doc;
}

void BM_Parse(benchmark::State& state) {
  const std::string& doc = document();
  // The parsed value is a temporary destroyed inside each iteration, so its teardown is timed
  // along with the parse.
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::json::parse(doc));
  // Bytes are counted as input text per iteration, so the report shows read throughput.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseFile(benchmark::State& state) {
  const std::string& doc = document();
  const auto path = std::filesystem::temp_directory_path() / "quorvel_json_bench.json";
  // Written once before the timed loop, so each iteration measures only parse_file's windowed read
  // of the file.
  std::ofstream(path, std::ios::binary) << doc;
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::json::parse_file(path, {.skip_bom = true}));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// symbol_index.json: one object with a key per symbol, written on one line.
const std::string& symbol_index_document() {
  static const std::string doc = [] {
    Object index;
    // i / 5 and i % 5 give 100000 modules with five functions each, so every key is new and each
    // set appends; with 500000 members the key lookup set makes uses the object's hashed index
    // rather than a linear scan.
    for (int i = 0; i < 500000; ++i)
      index.set("src/pkg/module_" + std::to_string(i / 5) + ".py::func_" + std::to_string(i % 5),
                Object{{"line_start", i % 300},
                       {"line_end", i % 300 + 12},
                       {"body_hash", "0123456789abcdef"},
                       {"confidence", 0.9},
                       {"path", "src/pkg/module_" + std::to_string(i / 5) + ".py"}});
    return quorvel::json::dumps(index, quorvel::json::Style::OneLine);
  }();
  return doc;
}

void BM_ParseSymbolIndex(benchmark::State& state) {
  const std::string& doc = symbol_index_document();
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::json::parse(doc));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_ParseSymbolIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference point: simdjson's own DOM parse, without building our values.
void BM_SimdjsonDomOnly(benchmark::State& state) {
  // The copy into simdjson's padded buffer and the parser's allocation happen before the loop, so
  // neither is timed; the reused parser keeps its buffers across iterations.
  const simdjson::padded_string padded(document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto r = parser.parse(padded);
    if (r.error()) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(padded.size()));
}
BENCHMARK(BM_SimdjsonDomOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The alternative design: simdjson's DOM, then a copy into our values.
Value from_dom(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array a = e.get_array();
      Array out;
      out.reserve(a.size());
      for (simdjson::dom::element x : a) out.push_back(from_dom(x));
      return out;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object o = e.get_object();
      Object out;
      out.reserve(o.size());
      for (auto field : o) out.set(std::string(field.key), from_dom(field.value));
      return out;
    }
    case simdjson::dom::element_type::STRING: return std::string(std::string_view(e.get_string()));
    case simdjson::dom::element_type::INT64: return std::int64_t(e.get_int64());
    // An unsigned value above the int64 range cannot be held as Int, so it becomes a double:
    // 18446744073709551615 reads as about 1.8446744073709552e19.
    case simdjson::dom::element_type::UINT64: return double(std::uint64_t(e.get_uint64()));
    case simdjson::dom::element_type::DOUBLE: return double(e.get_double());
    case simdjson::dom::element_type::BOOL: return bool(e.get_bool());
    case simdjson::dom::element_type::NULL_VALUE: return nullptr;
  }
  // Reached only for an element type the switch does not list.
  return nullptr;
}

void BM_SimdjsonDomToValue(benchmark::State& state) {
  const simdjson::padded_string padded(document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto r = parser.parse(padded);
    if (r.error()) state.SkipWithError("simdjson failed");
    // Times the parse plus the copy; the difference from BM_SimdjsonDomOnly is the cost of
    // building our values.
    benchmark::DoNotOptimize(from_dom(r.value()));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(padded.size()));
}
BENCHMARK(BM_SimdjsonDomToValue)->Unit(benchmark::kMillisecond)->UseRealTime();

// The UTF-8 check that precedes every parse.
void BM_ValidateUtf8(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(simdjson::validate_utf8(doc.data(), doc.size()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_ValidateUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DumpsIndent2(benchmark::State& state) {
  // Parsed once outside the loop, so only formatting is timed; bytes are counted against the text
  // this value was read from.
  const Value v = quorvel::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::json::dumps(v, quorvel::json::Style::Indent2));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(BM_DumpsIndent2)->Unit(benchmark::kMillisecond)->UseRealTime();

// How graphs are written: streamed through the writer's buffer to a file.
void BM_StreamIndent2(benchmark::State& state) {
  const Value v = quorvel::json::parse(document());
  // Writing to /dev/null keeps disk speed out of the measure, leaving formatting and fwrite.
  std::FILE* devnull = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    quorvel::json::StreamWriter w(devnull, quorvel::json::Style::Indent2);
    w.value(v);
    // Flushing explicitly before the writer is destroyed lets a write error throw instead of being
    // lost in the destructor.
    w.flush();
  }
  std::fclose(devnull);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(BM_StreamIndent2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stored graph loaded as a program loads it: the lists read in runs on
// `workers` threads with every content left in the file, and when the runs
// give up, the one-pass reader.
struct GraphRead {
  Value graph;
  // The streamed lists are left empty in `graph`, so their elements live only here.
  std::vector<Value> elements;  // the lists' elements, as the caller keeps them
  bool in_runs = false;
  // Bytes the run reader read during this call, against the file size in BM_StoredGraphRead.
  std::size_t run_bytes_read = 0;
};

GraphRead read_stored_graph(const std::string& path, unsigned workers) {
  using quorvel::json::ParseOptions;
  GraphRead out;
  std::vector<ParseOptions::Span> deferred;
  // The counter is cumulative, so the difference of two readings gives this call's share.
  const std::size_t before = quorvel::json::detail::bytes_read_in_runs();
  {
    quorvel::json::RunsOptions opts;
    opts.skip_bom = true;
    opts.defer_key = "content";
    opts.deferred = &deferred;
    // Edges in graph() begin with "from" and nodes with "id", so a first key of "from" guesses
    // "edges" and any other guesses "nodes".
    opts.guess_list = [](std::string_view first_key) { return std::string(first_key == "from" ? "edges" : "nodes"); };
    opts.element_sink = [&](std::string_view, Value* v, ParseOptions::Span) {
      // A null element marks the start of a list and is ignored.
      if (v != nullptr) out.elements.push_back(std::move(*v));
    };
    opts.run_sink = [&](std::string_view, std::vector<Value>& vs, std::vector<ParseOptions::Span>&) {
      // A run hands over a whole batch of elements at once; each is moved out.
      for (Value& v : vs) out.elements.push_back(std::move(v));
    };
    opts.workers = workers;
    const quorvel::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::optional<Value> v = quorvel::json::parse_lists_in_runs(fd.get(), opts);
    out.run_bytes_read = quorvel::json::detail::bytes_read_in_runs() - before;
    // nullopt means the run reader gave up, and the one-pass reader below reads the file instead.
    if (v) {
      out.graph = std::move(*v);
      out.in_runs = true;
      return out;
    }
  }
  // Swapping with an empty vector frees the storage of elements kept by the abandoned attempt, not
  // just their count; the spans are cleared because they belong to that attempt.
  std::vector<Value>().swap(out.elements);
  deferred.clear();
  ParseOptions opts;
  opts.skip_bom = true;
  opts.defer_key = "content";
  opts.deferred = &deferred;
  // The one-pass sink takes no span, unlike the run reader's.
  opts.element_sink = [&](std::string_view, Value* v) {
    if (v != nullptr) out.elements.push_back(std::move(*v));
  };
  out.graph = quorvel::json::parse_file(path, opts);
  return out;
}

// The stored graph's form and one line: the second does not split, and the
// run reader must give up having read a few runs of it (not the file once
// per run), leaving the time and the peak to the one-pass reader.
void BM_StoredGraphRead(benchmark::State& state) {
  // range(0) is the layout and range(1) the worker count; ArgsProduct makes four cases, each
  // layout with 1 and 8 workers.
  const bool one_line = state.range(0) != 0;
  const auto workers = unsigned(state.range(1));
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("quorvel_json_bench_") + (one_line ? "one_line" : "indent2") + ".json");
  // The one-line form is made by parsing the Indent2 document and writing it again on one line.
  std::string doc = one_line ? quorvel::json::dumps(quorvel::json::parse(document()), quorvel::json::Style::OneLine)
                             : document();
  std::ofstream(path, std::ios::binary) << doc;
  const auto size = double(doc.size());
  // Frees the text before timing, so only what the reads build is held during the loop.
  std::string().swap(doc);
  GraphRead r;
  for (auto _ : state) {
    r = read_stored_graph(path, workers);
    benchmark::DoNotOptimize(r.graph);
  }
  // Both counters come from the last iteration's result.
  state.counters["in_runs"] = r.in_runs ? 1 : 0;
  // 1.0 means the run reader read the file once in all; a 300 MB file given up on after 30 MB of
  // runs shows 0.1.
  state.counters["run_reads_per_file"] = double(r.run_bytes_read) / size;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
  std::filesystem::remove(path);
}
BENCHMARK(BM_StoredGraphRead)
    ->ArgNames({"one_line", "workers"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int rss_runs_mode(const char* path, unsigned workers) {
  const auto t0 = std::chrono::steady_clock::now();
  const GraphRead r = read_stored_graph(path, workers);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  // ru_maxrss is the peak for the whole process, in kilobytes on Linux, so dividing by 1e3 gives
  // MB.
  getrusage(RUSAGE_SELF, &ru);
  const double mb = double(std::filesystem::file_size(path)) / 1e6;
  std::printf("file %.1f MB, %u workers, %s, runs read %.1f MB, %.3f s, peak RSS %.1f MB (%.2fx file), %zu elements\n",
              mb, workers, r.in_runs ? "read in runs" : "gave up, read in one pass", double(r.run_bytes_read) / 1e6,
              secs, double(ru.ru_maxrss) / 1e3, double(ru.ru_maxrss) / 1e3 / mb, r.elements.size());
  return 0;
}

int write_mode(const char* path, int files, quorvel::json::Style style) {
  // Builds and formats the whole document in memory before writing it.
  std::ofstream(path, std::ios::binary) << quorvel::json::dumps(graph(files), style);
  return 0;
}

Value parse_file_dom(const char* path) {
  auto padded = simdjson::padded_string::load(path);
  if (padded.error()) throw std::runtime_error("cannot load");
  simdjson::dom::parser parser;
  return from_dom(parser.parse(padded.value()).value());
}

int rss_mode(const char* path, bool dom) {
  const auto t0 = std::chrono::steady_clock::now();
  // The DOM path holds simdjson's parse and the copy into our values at the same time, so its peak
  // covers both.
  const Value v = dom ? parse_file_dom(path) : quorvel::json::parse_file(path, {.skip_bom = true});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double mb = double(std::filesystem::file_size(path)) / 1e6;
  std::printf("file %.1f MB, parse %.3f s (%.0f MB/s), peak RSS %.1f MB (%.2fx file), %zu nodes\n", mb,
              secs, mb / secs, double(ru.ru_maxrss) / 1e3, double(ru.ru_maxrss) / 1e3 / mb,
              v.get("nodes") ? v.get("nodes")->as_array().size() : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A flag is taken as a mode only when a FILE follows it; otherwise every argument goes to the
  // benchmark runner.
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "--write")
    return write_mode(argv[2], argc > 3 ? std::atoi(argv[3]) : 5000, quorvel::json::Style::Indent2);
  if (mode == "--write-one-line")
    return write_mode(argv[2], argc > 3 ? std::atoi(argv[3]) : 5000, quorvel::json::Style::OneLine);
  if (mode == "--rss") return rss_mode(argv[2], false);
  if (mode == "--rss-dom") return rss_mode(argv[2], true);
  // The worker count defaults to 8.
  if (mode == "--rss-runs") return rss_runs_mode(argv[2], argc > 3 ? unsigned(std::atoi(argv[3])) : 8);
  // Any other arguments go to Google Benchmark, which reads its own flags from argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
