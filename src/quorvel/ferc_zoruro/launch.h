// The launch sequence: question, project root, graph (a first scan stored
// when none exists), retrieval, pack, then either the dry-run print or the
// replacement of the process by Zoruro Code. The operations it uses are
// bound once in a Services record, so the sequence can be run against
// stand-ins.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/fer/context.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/ferc_zoruro/cli.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::ferc_zoruro {

namespace fs = std::filesystem;

struct Services {
  // The stored graph's place; read only when the graph step runs.
  std::function<fs::path()> graph_json;
  std::function<fs::path()> data_dir;
  // The stored graph as loaded for packing, or nullopt when none is
  // stored (decided by the open that reads it); never a scan. Any other
  // failure throws.
  std::function<std::optional<packwright::PackGraph>()> load_graph;
  std::function<scanweave::InfoGraph(const fs::path& root)> scan;
  // Stores a fresh graph at the given path, whole or not at all.
  std::function<void(const fs::path&, const scanweave::InfoGraph&)> store_graph;
  std::function<fer::RetrieveResult(const json::Value& graph, std::string_view query,
                                    std::int64_t top_files, std::int64_t top_edges)>
      retrieve;
  std::function<json::Value(const fs::path& root)> load_summaries;
  std::function<std::string(const fer::RetrieveResult& result, const json::Value& summaries,
                            const packwright::PackGraph& graph, const fs::path& root,
                            std::int64_t token_budget, std::int64_t max_files)>
      pack;
  std::function<std::int64_t(std::string_view text)> estimate_tokens;
  // Finds the program on the launcher's PATH (presence only).
  std::function<std::optional<fs::path>(std::string_view name)> which;
  // Replaces the process; returns only on failure, with an errno value.
  std::function<int(const std::vector<std::string>& cmd, const std::vector<std::string>& env)>
      replace_process;
  std::function<std::vector<std::string>()> environment;  // "NAME=value" entries
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Where results and messages go, written as they happen.
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// The real operations: scanweave's scan, fer's stored graph and retrieval
// at the locations of `ctx` (on its worker count), the packer, the lookup
// on `search_path` (the PATH value main read at start-up, null when unset)
// and execve, standard output and error.
Services default_services(const fer::Context& ctx, const char* search_path);

// Retrieval limit for relations.
inline constexpr std::int64_t kTopEdges = 40;

// Where the Zoruro Code installation is described, named when it is missing.
inline constexpr std::string_view kInstallDocsUrl = "https://zoruro.example/docs/code/install";

// The graph to use: the stored one when one is there to be read
// (whatever project it describes), else a fresh scan of `project_root`
// (absolute, an existing directory) that is stored first, with the two
// progress lines on `err`; the fresh map's nodes are whole but for their
// contents, left empty since neither retrieval nor the pack reads them (the
// stored file keeps them). Throws on any failure, including a stored JSON
// null or any other non-object.
packwright::PackGraph ensure_graph(const fs::path& project_root, const Services& s);

// Runs the launch sequence with parsed options. Returns 0 after a dry run,
// 1 after one of the launcher's own checks stopped it. On the road to
// Zoruro it does not return unless the replacement fails, which throws
// std::system_error. Failures of retrieval, summaries and pack propagate.
int launch(const LaunchOptions& opts, const Services& s);

// Parses `args` (the arguments after the program name) and launches.
int run(const std::vector<std::string>& args, const Services& s);

// Seconds in fixed-point notation: (0.126, 2) -> "0.13", (12.34, 1) -> "12.3".
std::string fixed_seconds(double seconds, int decimals);

}  // namespace quorvel::ferc_zoruro
