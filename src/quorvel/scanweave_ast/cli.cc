// The scanweave_ast command line: options, root check, output directory,
// previous file nodes, scan, graph file, symbol index and the report lines;
// or the comparison with the regex builder.
#include "quorvel/scanweave_ast/cli.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "quorvel/common/locations.h"
#include "quorvel/common/options.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/process.h"
#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave/symbol_index.h"
#include "quorvel/scanweave_ast/compare.h"
#include "quorvel/scanweave_ast/scan.h"

namespace quorvel::scanweave_ast {

namespace fs = std::filesystem;

namespace {

// Where the graph goes without --out: the data directory of the project
// run from.
constexpr const char* kDefaultOut = ".ferrule/info_graph.json";

const options::Command& command() {
  using options::Type;
  static const options::Command cmd = [] {
    options::Command c;
    c.name = "scanweave_ast";
    c.description = "Quorvel Pro AST graph builder";
    c.options = {
        // long name, short, dest, kind, default, help
        {"--root", "", "root", Type::String, ".", "Project root to scan"},
        // No default in the row: a path the user typed is taken as given,
        // while the default (kDefaultOut) is checked first.
        {"--out", "", "out", Type::String, std::nullopt, "Output JSON path"},
        {"--compare", "", "compare", Type::Flag, std::nullopt, "Compare AST vs regex side-by-side"},
    };
    return c;
  }();
  return cmd;
}

// `name` in the directory of the normalised out path ("name" alone when it
// has no directory part).
std::string beside(const std::string& out_path, const char* name) {
  const auto slash = out_path.rfind('/');
  if (slash == std::string::npos) return name;
  return out_path.substr(0, slash + 1) + name;
}

std::string parent_dir(const std::string& out_path) {
  const auto slash = out_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return out_path.substr(0, slash);
}

}  // namespace

int run_cli(const std::string& prog, const std::vector<std::string>& args, const Settings& settings) {
  options::Outcome outcome = options::parse(command(), prog, args);
  if (!outcome.parsed) return outcome.exit_status;
  const options::Parsed& p = *outcome.parsed;
  const std::string root_arg = p.str("root");
  const bool comparing = p.flag("compare");

  // A mistyped root must not replace the project's graph with an empty one.
  const fs::path root = paths::resolve(root_arg);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: root is not a directory: %s\n", prog.c_str(), root_arg.c_str());
    return 1;
  }

  const std::optional<std::string> out_opt = p.opt("out");
  const std::string out_path = paths::normalise_keep_dotdot(out_opt ? *out_opt : kDefaultOut);
  // The default places the graph in the working directory's .ferrule; a
  // tree that holds that name as a link out (to another project's data
  // directory, say) must not have it written through. A path the user
  // typed is the user's choice.
  if (!out_opt) locations::check_data_dir_for_writing(parent_dir(out_path), ".");
  fs::create_directories(parent_dir(out_path));
  const Grammars& g = settings.grammars;
  const unsigned workers = settings.workers;

  if (comparing) {
    const RegexScan regex_scan = [workers](const fs::path& r) {
      return scanweave::scan(r, nullptr, workers);
    };
    std::cout.flush();
    compare(root, out_path, beside(out_path, "info_graph_regex.json"),
            g.regex_available ? &regex_scan : nullptr, g, std::cout, workers);
    std::cout.flush();
    process::flush_stdout();
    return 0;
  }

  // The earlier graph at the same path offers its file nodes for reuse; an
  // unusable one (a byte-order mark is fine) is simply no earlier graph.
  const json::Object existing = previous_file_nodes(out_path);
  const AstGraph graph = scan(root, &existing, g, workers);
  for (const auto& [id, why] : graph.abandoned_parses)
    std::printf("%s\n", abandoned_parse_warning(g, id, why).c_str());
  write_graph(out_path, graph, workers);
  const std::string index_path = beside(out_path, "symbol_index.json");
  const std::size_t entries = scanweave::write_graph_symbol_index(index_path, graph.graph, workers);

  const scanweave::InfoGraph& ig = graph.graph;
  std::printf("[%s] %lld files, %lld symbols, %lld edges\n", graph.ast_mode ? "AST" : "regex-fallback",
              (long long)ig.file_count(), (long long)ig.symbol_count, (long long)ig.edge_count());
  std::printf("Wrote: %s\n", out_path.c_str());
  std::printf("Symbol index: %s (%zu symbols)\n", index_path.c_str(), entries);
  // The report is the run's result: lost to a full disk or a closed
  // descriptor, it must not pass for success.
  process::flush_stdout();
  return 0;
}

}  // namespace quorvel::scanweave_ast
