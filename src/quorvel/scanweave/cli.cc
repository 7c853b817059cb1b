// The scanweave command line: options, output paths, backend choice,
// previous nodes, scan, graph file, symbol index and the report lines.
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

  const std::string out_path = paths::normalise_keep_dotdot(opt.out);
  const std::string db_path = beside(out_path, "info_graph.db");
  const std::string sym_index_path = beside(out_path, "symbol_index.json");
  // An output that is a device, FIFO, socket or directory is refused before
  // anything is scanned or written, so a refused run leaves no file behind.
  for (const std::string& p : {out_path, sym_index_path, db_path}) files::check_replaceable(p);
  fs::create_directories(parent_dir(out_path));

  bool use_sqlite = opt.force_sqlite;
  if (!opt.force_sqlite && !opt.force_json) {
    // Counted only as far as the threshold: a large tree's walk stops there.
    std::size_t found = 0;
    walk_files(root, [&found](std::vector<fs::path>& files) {
      found += files.size();
      return found < SQLITE_THRESHOLD;
    });
    use_sqlite = found >= SQLITE_THRESHOLD;
  }

  std::int64_t file_count = 0, symbol_count = 0, edge_count = 0;
  std::size_t index_entries = 0;
  if (use_sqlite) {
    std::printf("Large repo detected \xE2\x80\x94 using SQLite backend (%s)\n",
                fs::path(db_path).filename().c_str());
    std::fflush(stdout);
    // The symbol index is read out of the committed store while the store
    // finishes its checkpoint.
    std::optional<files::DirLock> lock;
    InfoGraphStub stub = scan_to_sqlite_reusing_store(
        root, db_path, nullptr,
        [&] {
          lock.emplace(parent_dir(out_path));
          index_entries = write_symbol_index_from_store(db_path, sym_index_path);
        },
        workers);
    stub.db_path = db_path;
    files::write_atomic(out_path, json::dumps(json::Value(stub.to_json()), json::Style::Indent2));
    file_count = stub.file_count;
    symbol_count = stub.symbol_count;
    edge_count = stub.edge_count;
  } else {
    // The previous graph is read on its own thread while the tree is walked
    // and scanned, its nodes handed to the workers as they are read.
    InfoGraph graph = rescan(root, fs::path(out_path), workers);
    // The graph is the commit point: the index goes first, so a run that
    // dies between the two leaves the old graph, never a graph without its
    // index; and the lock makes two runs write their pairs in turn.
    files::DirLock lock(parent_dir(out_path));
    if (workers <= 1) {
      index_entries = write_graph_symbol_index(sym_index_path, graph, workers);
      write_graph_json(out_path, graph, workers);
    } else {
      // On many workers the index is written while the graph's text is
      // formatted, and the graph replaces the old one only once the index
      // has: the order of the two replacements is the same as above, and a
      // failed index still leaves the old graph. The index's error comes
      // first, as it would written alone.
      std::future<std::size_t> index =
          std::async(std::launch::async,
                     [&] { return write_graph_symbol_index(sym_index_path, graph, workers); });
      try {
        write_graph_json_with(out_path, graph, {}, [&] { index_entries = index.get(); }, workers);
      } catch (...) {
        if (index.valid()) index.get();
        throw;
      }
    }
    file_count = graph.file_count();
    symbol_count = graph.symbol_count;
    edge_count = graph.edge_count();
    // Freeing a large graph string by string takes longer than the kernel
    // takes to drop the whole process, so the last graph is left for the
    // exit; a later run in the same process frees the one before.
    static InfoGraph* left_for_exit = nullptr;
    delete left_for_exit;
    left_for_exit = new InfoGraph(std::move(graph));
  }

  std::printf("Scanned: %lld files, %lld symbols, %lld edges [%s]\n", (long long)file_count,
              (long long)symbol_count, (long long)edge_count, use_sqlite ? "SQLite" : "JSON");
  std::printf("Wrote: %s\n", out_path.c_str());
  std::printf("Symbol index: %s (%zu symbols)\n", sym_index_path.c_str(), index_entries);
  // The report is the run's result: lost to a full disk or a closed
  // descriptor, it must not pass for success.
  process::flush_stdout();
  return 0;
}

}  // namespace quorvel::scanweave
