// packwright: turns a retrieval answer, the project's structured summaries
// and the stored graph into the Markdown context pack that an assistant
// reads first, sized to a token budget. The launcher calls load_stored_pack_graph_at,
// pack, load_summaries and estimate_tokens directly; pack_for_query is the
// one-call pipeline behind the `packwright` program.
//
// Malformed inputs (a summary, function entry, graph node or edge of the
// wrong kind where a reader comes to it) throw json::TypeError with a
// message that names the value; nothing partial is returned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/fer/context.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/fer/stored_graph.h"

namespace quorvel::packwright {

inline constexpr long long kDefaultTokenBudget = 5000;
inline constexpr long long kDefaultMaxFiles = 8;
inline constexpr long long kDefaultMaxReadTargets = 8;

// The token estimate used for every budget decision: 0 for empty text,
// otherwise ceil(code points / 3.2). `text` must be valid UTF-8.
long long estimate_tokens(std::string_view text);

// The structured summaries of the project under `project_root`
// (project_root/.ferrule/structured_summaries.json): the top-level JSON
// object, keys in file order, or an empty object when the file is missing,
// cannot be opened or read, is not valid JSON or holds no object. Throws
// std::runtime_error (naming the file) when its bytes are not valid UTF-8,
// and std::filesystem::filesystem_error when its existence cannot be tested
// for another reason than absence (permission denied on a directory).
json::Value load_summaries(const std::filesystem::path& project_root);

// The context pack. `retrieve_result` is retrieve's answer, or a JSON value
// that is a map with "files" and "edges" (any other JSON value packs no
// files); `summaries` and `graph` must be JSON objects (json::TypeError
// naming the argument otherwise). Source excerpts are read only from regular
// files inside `project_root`.
std::string pack(const fer::RetrieveResult& retrieve_result, const json::Value& summaries,
                 const json::Value& graph, const std::filesystem::path& project_root,
                 long long token_budget = kDefaultTokenBudget,
                 long long max_files = kDefaultMaxFiles,
                 long long max_read_targets = kDefaultMaxReadTargets);
std::string pack(const json::Value& retrieve_result, const json::Value& summaries,
                 const json::Value& graph, const std::filesystem::path& project_root,
                 long long token_budget = kDefaultTokenBudget,
                 long long max_files = kDefaultMaxFiles,
                 long long max_read_targets = kDefaultMaxReadTargets);

// What a pack looks up of one graph node, noted while the graph loads so
// that a pack need not walk the nodes themselves: hashes of its "id" text
// and, for a symbol node, of its "path" text.
struct NodeMark {
  static constexpr std::uint8_t kMap = 1, kId = 2, kSymbol = 4;
  std::uint32_t id = 0;
  std::uint32_t path = 0;
  std::uint8_t flags = 0;
};

// A stored graph loaded for packing: nodes with only the members retrieval
// ranks by (fer::NodeFields::Located), and a mark for each node.
struct PackGraph {
  fer::LeanGraph graph;
  std::vector<NodeMark> marks;  // empty: the pack walks the nodes themselves
};

// fer's stored graph (built by a first scan when none is stored) loaded for
// packing, read (and scanned) on `workers` threads (a program passes its
// fer::Context::workers()); fails as fer::load_lean_graph does.
PackGraph load_pack_graph(const locations::Locations& loc, unsigned workers);
PackGraph load_pack_graph_at(const std::filesystem::path& graph_json,
                             const std::filesystem::path& data_dir,
                             const std::filesystem::path& default_root,
                             unsigned workers = parallel::processor_count());
// The graph stored at `graph_json` loaded for packing, or nullopt when
// none is stored (fer::GraphNotStored's rule); it never scans.
std::optional<PackGraph> load_stored_pack_graph_at(const std::filesystem::path& graph_json,
                                                   unsigned workers = parallel::processor_count());

// pack over a graph loaded for packing: the few nodes whose other members
// the pack shows are read back from its file (throws json::ParseError when
// that fails). The same text as pack over the whole graph.
std::string pack(const fer::RetrieveResult& retrieve_result, const json::Value& summaries,
                 const PackGraph& graph, const std::filesystem::path& project_root,
                 long long token_budget = kDefaultTokenBudget,
                 long long max_files = kDefaultMaxFiles,
                 long long max_read_targets = kDefaultMaxReadTargets);

// One query to one pack on fer's stored graph (built by a first scan when
// none is stored) at the locations of `ctx`: load_pack_graph, retrieve with
// 8 files and 40 edges, load_summaries(project_root), pack. The stored graph
// does not depend on `project_root`; the root selects only the summaries
// and the sources read. `stored_root`, when given, receives the project the
// graph was scanned from (fer::graph_root), so a caller can tell the user
// when that is another one.
std::string pack_for_query(const fer::Context& ctx, std::string_view query,
                           const std::filesystem::path& project_root,
                           long long token_budget = kDefaultTokenBudget,
                           std::string* stored_root = nullptr);

// One structured summary as plain-text lines (description, functions,
// classes, variables, call graph, imports), each list cut to its limit;
// empty text for an empty summary. json::TypeError when `summary` is not an
// object or holds a value of a failing kind.
std::string expand_summary(const json::Value& summary);

// One structured summary on one line of at most 300 code points:
// "Description. | Functions: f(params) -> ret, ...".
std::string condense_summary(const json::Value& summary);

// Excerpts of up to three of `functions` (name -> {line_start, line_end},
// 0-based inclusive) from project_root/file_id, lowest line_start first,
// together at most `max_lines` source lines, each under a header
// "# FILE::NAME (lines S-E)". Empty text when the file is missing,
// unreadable, not a regular file, or not inside `project_root` (an absolute
// id, a ".." segment, a link leading out). json::TypeError when `functions`
// is not an object or a line value is not a whole number.
std::string read_symbol_content(const std::filesystem::path& project_root,
                                std::string_view file_id, const json::Value& functions,
                                long long max_lines = 80);

}  // namespace quorvel::packwright
