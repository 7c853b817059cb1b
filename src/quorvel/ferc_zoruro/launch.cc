// The launch sequence, step by step; only the graph step is guarded, every
// later failure reaches the program's error report.
#include "quorvel/ferc_zoruro/launch.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/heap.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/fer/root_notice.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/ferc_zoruro/invocation.h"

namespace quorvel::ferc_zoruro {
namespace {

double seconds_since(std::chrono::steady_clock::time_point t0, const Services& s) {
  return std::chrono::duration<double>(s.now() - t0).count();
}

// A count of the graph map as JSON shows it; "?" when it is absent.
std::string count_text(const json::Object& g, std::string_view key) {
  const json::Value* v = g.find(key);
  return v == nullptr ? "?" : json::dumps(*v, json::Style::OneLine);
}

bool names_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::string fixed_seconds(double seconds, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds);
  return buf;
}

packwright::PackGraph ensure_graph(const fs::path& project_root, const Services& s) {
  // One decision: the load that reads the stored graph is what finds there
  // is none. A separate look first would let a graph removed in between
  // reach a loader that scans a root of its own choosing, not this one.
  if (std::optional<packwright::PackGraph> g = s.load_graph()) {
    if (!g->graph.graph().is_object()) throw std::runtime_error("the stored graph is not a JSON object");
    return std::move(*g);
  }
  const fs::path graph_json = s.graph_json();
  const fs::path data_dir = s.data_dir();
  s.err("[ferc] No graph found \u2014 scanning " + project_root.string() + " ...\n");
  const auto t0 = s.now();
  scanweave::InfoGraph scanned = s.scan(project_root);
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) throw fs::filesystem_error("cannot create data directory", data_dir, ec);
  // Written to a temporary file and renamed into place, so no run ever
  // finds a partial graph there.
  s.store_graph(graph_json, scanned);
  const double elapsed = seconds_since(t0, s);
  // The graph goes on in one form only: the scan's records are dropped and
  // the file just stored is read back as a later run reads it (a few
  // members of each node, on every core). Holding the records and a map
  // built from them at once took 2.7 times the scan's memory, and the pack
  // is then the stored graph's pack byte for byte.
  scanned = scanweave::InfoGraph();
  heap::give_back();
  std::optional<packwright::PackGraph> g = s.load_graph();
  if (!g) fer::throw_removed_once_stored(graph_json);
  if (!g->graph.graph().is_object()) throw std::runtime_error("the stored graph is not a JSON object");
  const json::Object& top = g->graph.graph().as_object();
  s.err("[ferc] Graph built in " + fixed_seconds(elapsed, 1) + "s: " + count_text(top, keys::kNodeCount) +
        " nodes, " + count_text(top, keys::kEdgeCount) + " edges\n");
  return std::move(*g);
}

int launch(const LaunchOptions& opts, const Services& s) {
  const std::string question = question_text(opts.query);
  if (question.empty()) {
    s.err(std::string("Usage: ") + kProgramName + " [OPTIONS] \"your question here\"\n");
    s.err(std::string("Run ") + kProgramName + " --help for full options.\n");
    return 1;
  }
  // The question as the user typed it goes to Zoruro; retrieval gets it as
  // text, bytes that are not UTF-8 becoming U+FFFD.
  const std::string query = text::decode_utf8_replace(question);

  const fs::path root = paths::resolve(opts.project_root);
  if (!names_directory(root)) {
    s.err("[ferc] Error: project root does not exist: " + root.string() + "\n");
    return 1;
  }

  // The pack reads nodes back from the stored graph's file after ranking:
  // a file rewritten while it is loaded or before the pack is done is read
  // and ranked again from the start, once, as fer::read_consistently does;
  // a second change fails the step it is met in.
  std::string context;
  std::string stored_root;
  double pack_time = 0;
  for (bool last_try = false;; last_try = true) {
    packwright::PackGraph graph;
    try {
      graph = ensure_graph(root, s);
    } catch (const std::exception& e) {
      if (!last_try && dynamic_cast<const fer::GraphChanged*>(&e) != nullptr) continue;
      s.err(std::string("[ferc] Error loading graph: ") + e.what() + "\n");
      return 1;
    }
    stored_root = fer::graph_root(graph.graph.graph());

    const auto t0 = s.now();
    const fer::RetrieveResult result = s.retrieve(graph.graph.graph(), query, opts.max_files, kTopEdges);
    const json::Value summaries = s.load_summaries(root);
    try {
      context = s.pack(result, summaries, graph, root, opts.budget, opts.max_files);
    } catch (const fer::GraphChanged&) {
      if (!last_try) continue;
      throw;
    }
    pack_time = seconds_since(t0, s);
    break;
  }
  // The one stored graph answers whatever the root; when it is of another
  // project, one line says so (the fer beside the launcher shares its data
  // directory, so that is the one to refresh it with).
  if (const auto line = fer::other_project_notice(stored_root, root, s.data_dir().parent_path() / "fer")) {
    s.err("[ferc] Note: " + *line + "\n");
  }

  if (opts.verbose) {
    s.err("[ferc] Context packed in " + fixed_seconds(pack_time, 2) + "s (~" +
          std::to_string(s.estimate_tokens(context)) + " tokens)\n");
  }
  if (opts.dry_run) {
    s.out(context + "\n");
    return 0;
  }

  if (!s.which(kZoruroProgram)) {
    s.err(std::string("[ferc] Error: 'zoruro' binary not found in PATH.\nInstall Zoruro Code CLI: ") +
          std::string(kInstallDocsUrl) + "\n");
    return 1;
  }
  const std::vector<std::string> cmd = zoruro_command(opts, full_prompt(context, question));
  const std::vector<std::string> env = child_environment(s.environment());
  if (opts.verbose) s.err("[ferc] Launching: zoruro -p ... --model " + opts.model + "\n");
  const int error = s.replace_process(cmd, env);
  throw std::system_error(error, std::generic_category(), "cannot start zoruro");
}

int run(const std::vector<std::string>& args, const Services& s) {
  const ParseOutcome parsed = parse_args(args);
  if (!parsed.options) return parsed.exit_status;
  return launch(*parsed.options, s);
}

}  // namespace quorvel::ferc_zoruro
