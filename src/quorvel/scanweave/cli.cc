// The scanweave command line: options, output paths and backend choice,
// then one function per backend (previous nodes, scan, graph file, symbol
// index) and the report lines.
#include "quorvel/scanweave/cli.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/options.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/process.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave/sqlite_scan.h"
#include "quorvel/scanweave/symbol_index.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

const options::Command& command() {
  using options::Type;
  static const options::Command cmd = [] {
    options::Command c;
    c.name = "scanweave";
    c.description = "Scan project and build information graph.";
    c.options = {
        // long name, short, dest, kind, default, help, metavar
        {"--root", "", "root", Type::String, ".", "Project root to scan.", ""},
        {"--out", "", "out", Type::String, "ferrule-dashboard/data/info_graph.json", "Output JSON path.", ""},
        {"--force-sqlite", "", "force_sqlite", Type::Flag, std::nullopt, "Force SQLite regardless of file count.", ""},
        {"--force-json", "", "force_json", Type::Flag, std::nullopt, "Force JSON regardless of file count.", ""},
    };
    return c;
  }();
  return cmd;
}

struct CliOptions {
  std::string root;
  std::string out;
  bool force_sqlite = false;
  bool force_json = false;
};

// "dir/name" for a directory text as the normalised out path gives it.
std::string beside(const std::string& out_path, const char* name) {
  auto slash = out_path.rfind('/');
  if (slash == std::string::npos) return name;
  if (slash == 0) return std::string("/") + name;
  return out_path.substr(0, slash + 1) + name;
}

std::string parent_dir(const std::string& out_path) {
  auto slash = out_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return out_path.substr(0, slash);
}

// Where one run writes: the graph file at the normalised --out path, and
// the store and the symbol index beside it.
struct OutPaths {
  std::string graph;
  std::string db;
  std::string sym_index;
};

OutPaths out_paths(const std::string& out) {
  const std::string graph = paths::normalise_keep_dotdot(out);
  return {graph, beside(graph, "info_graph.db"), beside(graph, "symbol_index.json")};
}

// An output that is a device, FIFO, socket or directory is refused before
// anything is scanned or written, so a refused run leaves no file behind;
// then the output directory is made.
void prepare_outputs(const OutPaths& out) {
  for (const std::string& p : {out.graph, out.sym_index, out.db}) files::check_replaceable(p);
  fs::create_directories(parent_dir(out.graph));
}

// --force-sqlite wins over --force-json; with neither, the tree's size
// decides. Counted only as far as the threshold: a large tree's walk stops
// there.
bool choose_sqlite(const CliOptions& opt, const fs::path& root) {
  if (opt.force_sqlite) return true;
  if (opt.force_json) return false;
  std::size_t found = 0;
  walk_files(root, [&found](std::vector<fs::path>& files) {
    found += files.size();
    return found < SQLITE_THRESHOLD;
  });
  return found >= SQLITE_THRESHOLD;
}

// What a backend wrote, for the report.
struct Written {
  std::int64_t file_count = 0;
  std::int64_t symbol_count = 0;
  std::int64_t edge_count = 0;
  std::size_t index_entries = 0;
};

// The graph into the store beside the graph file, which gets the stub. The
// symbol index is read out of the committed store while the store finishes
// its checkpoint.
Written run_sqlite_backend(const fs::path& root, const OutPaths& out, unsigned workers) {
  std::printf("Large repo detected \xE2\x80\x94 using SQLite backend (%s)\n",
              fs::path(out.db).filename().c_str());
  std::fflush(stdout);
  Written w;
  std::optional<files::DirLock> lock;
  InfoGraphStub stub = scan_to_sqlite_reusing_store(
      root, out.db, nullptr,
      [&] {
        lock.emplace(parent_dir(out.graph));
        w.index_entries = write_symbol_index_from_store(out.db, out.sym_index);
      },
      workers);
  stub.db_path = out.db;
  files::write_atomic(out.graph, json::dumps(json::Value(stub.to_json()), json::Style::Indent2));
  w.file_count = stub.file_count;
  w.symbol_count = stub.symbol_count;
  w.edge_count = stub.edge_count;
  return w;
}

// The graph into the graph file, after its symbol index. The previous
// graph is read on its own thread while the tree is walked and scanned,
// its nodes handed to the workers as they are read.
Written run_json_backend(const fs::path& root, const OutPaths& out, unsigned workers) {
  Written w;
  InfoGraph graph = rescan(root, fs::path(out.graph), workers);
  // The graph is the commit point: the index goes first, so a run that
  // dies between the two leaves the old graph, never a graph without its
  // index; and the lock makes two runs write their pairs in turn.
  files::DirLock lock(parent_dir(out.graph));
  if (workers <= 1) {
    w.index_entries = write_graph_symbol_index(out.sym_index, graph, workers);
    write_graph_json(out.graph, graph, workers);
  } else {
    // On many workers the index is written while the graph's text is
    // formatted, and the graph replaces the old one only once the index
    // has: the order of the two replacements is the same as above, and a
    // failed index still leaves the old graph. The index's error comes
    // first, as it would written alone.
    std::future<std::size_t> index = std::async(
        std::launch::async, [&] { return write_graph_symbol_index(out.sym_index, graph, workers); });
    try {
      write_graph_json_with(out.graph, graph, {}, [&] { w.index_entries = index.get(); }, workers);
    } catch (...) {
      if (index.valid()) index.get();
      throw;
    }
  }
  w.file_count = graph.file_count();
  w.symbol_count = graph.symbol_count;
  w.edge_count = graph.edge_count();
  // Freeing a large graph string by string takes longer than the kernel
  // takes to drop the whole process, so the last graph is left for the
  // exit; a later run in the same process frees the one before.
  static InfoGraph* left_for_exit = nullptr;
  delete left_for_exit;
  left_for_exit = new InfoGraph(std::move(graph));
  return w;
}

// The three report lines. They are the run's result: lost to a full disk
// or a closed descriptor, they must not pass for success.
void print_report(const Written& w, bool use_sqlite, const OutPaths& out) {
  std::printf("Scanned: %lld files, %lld symbols, %lld edges [%s]\n", (long long)w.file_count,
              (long long)w.symbol_count, (long long)w.edge_count, use_sqlite ? "SQLite" : "JSON");
  std::printf("Wrote: %s\n", out.graph.c_str());
  std::printf("Symbol index: %s (%zu symbols)\n", out.sym_index.c_str(), w.index_entries);
  process::flush_stdout();
}

}  // namespace

int run_cli(const std::string& prog, const std::vector<std::string>& args, unsigned workers) {
  options::Outcome outcome = options::parse(command(), prog, args);
  if (!outcome.parsed) return outcome.exit_status;
  const options::Parsed& p = *outcome.parsed;
  CliOptions opt{p.str("root"), p.str("out"), p.flag("force_sqlite"), p.flag("force_json")};

  // A mistyped root must not replace the previous graph with an empty one.
  const fs::path root = paths::resolve(opt.root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: root is not a directory: %s\n", prog.c_str(), opt.root.c_str());
    return 1;
  }

  const OutPaths out = out_paths(opt.out);
  prepare_outputs(out);
  const bool use_sqlite = choose_sqlite(opt, root);
  const Written written =
      use_sqlite ? run_sqlite_backend(root, out, workers) : run_json_backend(root, out, workers);
  print_report(written, use_sqlite, out);
  return 0;
}

}  // namespace quorvel::scanweave
