// Per-language throughput of the syntax-tree extraction (parse plus walk:
// symbols, imports, and both from one parse) beside the regex symbol extractor on the
// same files, and the slowest files by syntax-tree time. Bench-only: it
// answers whether one file can come near the parse budget's guard on time
// (kParseBudgetMicros of the parsing thread's CPU time); --memory answers
// the same for its bounds on memory and work. Times are the thread's CPU time, so
// other load on the machine inflates them little; the parses run without a
// budget, so a slow file is measured whole.
//
// With --resume-check it times nothing: every file is extracted once in one
// call and once from a first slice of a microsecond, the parse starting
// afresh in slices twice as long until one is long enough (a clock that
// shows no CPU time spent, as for a thread that waits for a processor), and
// the files whose symbols, imports or memory figures (the most a tree held,
// and what it was handed in all) differ are listed.
//
// With --memory it times nothing either: it prints the files whose trees
// held the most at once and were handed the most in all (parse and walks,
// the two bounds of the parse budget besides time).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave_ast/extract/extract.h"

namespace {

namespace fs = std::filesystem;
namespace ast = quorvel::scanweave_ast;
namespace sw = quorvel::scanweave;

struct Totals {
  std::size_t files = 0, bytes = 0, symbols = 0, edges = 0;
  double ast_symbols = 0, ast_imports = 0, ast_both = 0, regex_symbols = 0;
};

const char* language_of(const std::string& ext) {
  if (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx") return "ts/js";
  if (ext == ".py") return "python";
  if (ext == ".go") return "go";
  return nullptr;
}

double cpu_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <typename Fn>
double seconds(Fn&& fn) {
  const double t0 = cpu_now();
  fn();
  return cpu_now() - t0;
}

std::uint64_t no_cpu_spent() { return 0; }

// Symbols (with spans) and imports as one text.
std::string shown(const ast::FileExtraction& x) {
  std::string out;
  for (const auto& s : x.symbols)
    out += s.name + " " + s.symbol_type + " " + s.confidence + " " + std::to_string(s.line_start) + "-" +
           std::to_string(s.line_end) + " " + s.body_hash + (s.exported ? " e" : "") + "\n";
  for (const auto& e : x.imports) out += e.rel + " " + e.to + "\n";
  out += "peak " + std::to_string(x.tree_peak_bytes) + " allocated " + std::to_string(x.tree_allocated_bytes) +
         " given up " + std::to_string(int(x.given_up)) + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ast_file_times DIR [TOP | --resume-check | --memory]\n");
    return 2;
  }
  const bool resume_check = argc > 2 && std::string(argv[2]) == "--resume-check";
  const bool memory = argc > 2 && std::string(argv[2]) == "--memory";
  const std::size_t top = argc > 2 && !resume_check && !memory ? std::stoul(argv[2]) : 5;
  // As the program sets it up: the switch read once, at start.
  const char* without = std::getenv(ast::kWithoutEnv);
  ast::Grammars g = ast::load_grammars(without ? without : "");
  g.parse_budget = {0, 10'000, nullptr, 0, 0};
  ast::Grammars sliced = g;
  sliced.parse_budget = {1, 1, no_cpu_spent, 0, 0};
  std::vector<std::pair<std::size_t, std::string>> most_held;
  std::vector<std::pair<std::uint64_t, std::string>> most_allocated;
  std::size_t checked = 0, differ = 0;
  std::map<std::string, Totals> totals;
  std::vector<std::pair<double, std::string>> slowest;

  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[1], ec), end; it != end; it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const char* lang = language_of(ext);
    if (!lang || it->file_size(ec) > 300000) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string content = quorvel::text::source_text(buf.str());
    const std::string id = fs::relative(it->path(), argv[1]).string();

    if (resume_check) {
      ++checked;
      if (shown(ast::extract_file(g, content, id, ext)) !=
          shown(ast::extract_file(sliced, content, id, ext))) {
        ++differ;
        std::printf("differs: %s\n", id.c_str());
      }
      continue;
    }
    if (memory) {
      const ast::FileExtraction x = ast::extract_file(g, content, id, ext);
      most_held.emplace_back(x.tree_peak_bytes, id);
      most_allocated.emplace_back(x.tree_allocated_bytes, id);
      continue;
    }
    Totals& t = totals[lang];
    std::size_t nsym = 0, nedge = 0;
    const double s1 = seconds([&] { nsym = ast::extract_symbols(g, content, id, ext).size(); });
    const double s2 = seconds([&] { nedge = ast::extract_imports(g, content, id, ext).size(); });
    const double s4 = seconds([&] { ast::extract_file(g, content, id, ext); });
    const double s3 = seconds([&] {
      if (ext == ".py") sw::extract_symbols_py(content, id);
      else if (ext == ".go") sw::extract_symbols_go(content, id);
      else sw::extract_symbols_ts(content, id);
    });
    ++t.files;
    t.bytes += content.size();
    t.symbols += nsym;
    t.edges += nedge;
    t.ast_symbols += s1;
    t.ast_imports += s2;
    t.ast_both += s4;
    t.regex_symbols += s3;
    slowest.emplace_back(s4, id + " (" + std::to_string(content.size()) + " bytes)");
  }

  if (resume_check) {
    std::printf("%zu files, %zu differ when parsed after halted attempts\n", checked, differ);
    return differ == 0 ? 0 : 1;
  }
  if (memory) {
    std::sort(most_held.begin(), most_held.end(), std::greater<>());
    std::sort(most_allocated.begin(), most_allocated.end(), std::greater<>());
    std::printf("most held at once (MiB):\n");
    for (std::size_t i = 0; i < std::min(top, most_held.size()); ++i)
      std::printf("  %.1f  %s\n", double(most_held[i].first) / (1 << 20), most_held[i].second.c_str());
    std::printf("most handed out in all (MiB):\n");
    for (std::size_t i = 0; i < std::min(top, most_allocated.size()); ++i)
      std::printf("  %.1f  %s\n", double(most_allocated[i].first) / (1 << 20), most_allocated[i].second.c_str());
    return 0;
  }
  std::printf("| language | files | MB | symbols | import edges | tree symbols MB/s | tree imports MB/s | tree both, one parse MB/s | regex symbols MB/s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [lang, t] : totals) {
    const double mb = t.bytes / 1e6;
    std::printf("| %s | %zu | %.1f | %zu | %zu | %.1f | %.1f | %.1f | %.1f |\n", lang.c_str(), t.files, mb,
                t.symbols, t.edges, mb / t.ast_symbols, mb / t.ast_imports, mb / t.ast_both,
                mb / t.regex_symbols);
  }
  std::sort(slowest.begin(), slowest.end(), std::greater<>());
  std::printf("\nslowest files (symbols and imports, one parse, CPU time):\n");
  for (std::size_t i = 0; i < std::min(top, slowest.size()); ++i)
    std::printf("  %.3f s  %s\n", slowest[i].first, slowest[i].second.c_str());
  return 0;
}
