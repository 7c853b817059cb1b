// Retrieval: answers a natural-language query against a stored graph with
// its most relevant files (at most one row per source file) and relations,
// both best first.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::fer {

struct RetrieveResult {
  // Rows: a chosen node's keys in its order without "content", then
  // "_score", "_role" and "_intent". When no node scores above zero (or the
  // file limit is 0 or less), the graph's first nodes unchanged instead.
  json::Array files;
  // The chosen edge maps as the graph holds them; when no edge scores above
  // zero, the graph's first edges.
  json::Array edges;
  // For each row of `files` that retrieval ranked, the position in the
  // graph's "nodes" of the node it was made from; empty when `files` holds
  // the graph's first nodes instead.
  std::vector<std::size_t> file_nodes;

  // {"files": [...], "edges": [...]}
  json::Value to_json() const;
};

// Ranks the nodes and edges of `graph` (a stored graph as loaded: any of
// the builders' forms, keys taken as they come) for `query`. A negative
// limit -k means "all but the last k". Reads the capability index at
// `capability_index` (the locations' capability_index) on every call; a
// missing or unreadable one boosts nothing. Values of unexpected kinds
// inside node and edge maps are read through value_text and never make it
// fail; throws json::TypeError when `graph` is not a map, "nodes" or
// "edges" is not a list, or one of their entries is not a map. The passes
// over a large graph's nodes and edges run on one thread per processor;
// the result is the same on any number.
RetrieveResult retrieve(const json::Value& graph, std::string_view query, long long top_files,
                        long long top_edges, const std::filesystem::path& capability_index);
// The same on `workers` threads (0 or 1: the calling thread alone); the
// programs pass the count they were started with (fer::Context::workers).
RetrieveResult retrieve(const json::Value& graph, std::string_view query, long long top_files,
                        long long top_edges, const std::filesystem::path& capability_index,
                        unsigned workers);

}  // namespace quorvel::fer
