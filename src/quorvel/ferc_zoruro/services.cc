// The launcher's real operations, bound once at start.
#include <cstdio>
#include <optional>
#include <string>

#include "quorvel/common/paths.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/ferc_zoruro/launch.h"
#include "quorvel/ferc_zoruro/replace_process.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::ferc_zoruro {
namespace {

void write_to(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

}  // namespace

Services default_services(const fer::Context& ctx, const char* search_path) {
  Services s;
  const unsigned workers = ctx.workers();
  // The locations are taken only when a step needs them, so a failure to
  // fix them at start-up reaches the graph step and is reported there.
  s.graph_json = [ctx] { return ctx.locations().graph_json; };
  s.data_dir = [ctx] { return ctx.locations().data_dir; };
  // Only what retrieval and the pack read of every node is loaded; the
  // pack reads the rest of the few nodes it shows back from the file.
  s.load_graph = [ctx] {
    return packwright::load_stored_pack_graph_at(ctx.locations().graph_json, ctx.workers());
  };
  s.scan = [workers](const fs::path& root) { return scanweave::scan(root, nullptr, workers); };
  s.store_graph = [workers](const fs::path& path, const scanweave::InfoGraph& graph) {
    scanweave::write_graph_json(path, graph, workers);
  };
  s.retrieve = [ctx, workers](const json::Value& graph, std::string_view query, std::int64_t top_files,
                              std::int64_t top_edges) {
    return fer::retrieve(graph, query, top_files, top_edges, ctx.locations().capability_index, workers);
  };
  s.load_summaries = [](const fs::path& root) { return packwright::load_summaries(root); };
  s.pack = [](const fer::RetrieveResult& result, const json::Value& summaries,
              const packwright::PackGraph& graph, const fs::path& root, std::int64_t token_budget,
              std::int64_t max_files) {
    // The number of reading targets keeps the packer's default.
    return packwright::pack(result, summaries, graph, root, token_budget, max_files);
  };
  s.estimate_tokens = [](std::string_view text) -> std::int64_t {
    return packwright::estimate_tokens(text);
  };
  // A copy: the lookup does not depend on the caller's text living on.
  std::optional<std::string> search;
  if (search_path != nullptr) search = search_path;
  s.which = [search](std::string_view name) {
    return paths::which(name, search ? search->c_str() : nullptr);
  };
  s.replace_process = ferc_zoruro::replace_process;
  s.environment = [] {
    std::vector<std::string> own;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) own.emplace_back(*e);
    return own;
  };
  s.out = [](std::string_view t) { write_to(stdout, t); };
  // Standard output is flushed first, so messages and results interleave
  // in the order they were written.
  s.err = [](std::string_view t) {
    std::fflush(stdout);
    write_to(stderr, t);
  };
  return s;
}

}  // namespace quorvel::ferc_zoruro
