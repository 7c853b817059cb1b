// The one-call pipeline: fer's stored graph, retrieval, summaries, pack.
#include "quorvel/common/text.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/fer/root_notice.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

// As many files and edges as the pack can use by default.
constexpr long long kTopFiles = 8;
constexpr long long kTopEdges = 40;

std::string pack_for_query(const fer::Context& ctx, std::string_view query,
                           const std::filesystem::path& project_root, long long token_budget,
                           std::string* stored_root) {
  const locations::Locations& loc = ctx.locations();
  // A query whose bytes are not UTF-8 (a prompt pasted in another encoding)
  // is still answered, each undecodable sequence read as U+FFFD, as fer and
  // the launcher read theirs.
  const std::string text = text::decode_utf8_replace(query);
  // The pack reads nodes back from the graph's file after ranking: a file
  // rewritten in the meantime is read and ranked again from the start.
  return fer::read_consistently([&] {
    const PackGraph graph = load_pack_graph(loc, ctx.workers());
    if (stored_root != nullptr) *stored_root = fer::graph_root(graph.graph.graph());
    const fer::RetrieveResult result =
        fer::retrieve(graph.graph.graph(), text, kTopFiles, kTopEdges, loc.capability_index, ctx.workers());
    const json::Value summaries = load_summaries(project_root);
    return pack(result, summaries, graph, project_root, token_budget);
  });
}

}  // namespace quorvel::packwright
