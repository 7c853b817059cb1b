// Per-language throughput of the syntax-tree extraction (parse plus walk:
// symbols, imports, and both from one parse) beside the regex symbol extractor on the
// same files, and the slowest files by syntax-tree time. Bench-only: it
// answers whether one file can stall a scan (the bound is 1 s per file).
#include <algorithm>
#include <chrono>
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
using clock_type = std::chrono::steady_clock;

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

template <typename Fn>
double seconds(Fn&& fn) {
  const auto t0 = clock_type::now();
  fn();
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ast_file_times DIR [TOP]\n");
    return 2;
  }
  const std::size_t top = argc > 2 ? std::stoul(argv[2]) : 5;
  // As the program sets it up: the switch read once, at start.
  const char* without = std::getenv(ast::kWithoutEnv);
  const ast::Grammars g = ast::load_grammars(without ? without : "");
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

  std::printf("| language | files | MB | symbols | import edges | tree symbols MB/s | tree imports MB/s | tree both, one parse MB/s | regex symbols MB/s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [lang, t] : totals) {
    const double mb = t.bytes / 1e6;
    std::printf("| %s | %zu | %.1f | %zu | %zu | %.1f | %.1f | %.1f | %.1f |\n", lang.c_str(), t.files, mb,
                t.symbols, t.edges, mb / t.ast_symbols, mb / t.ast_imports, mb / t.ast_both,
                mb / t.regex_symbols);
  }
  std::sort(slowest.begin(), slowest.end(), std::greater<>());
  std::printf("\nslowest files (symbols and imports, one parse):\n");
  for (std::size_t i = 0; i < std::min(top, slowest.size()); ++i)
    std::printf("  %.3f s  %s\n", slowest[i].first, slowest[i].second.c_str());
  return 0;
}
