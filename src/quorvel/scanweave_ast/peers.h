// Structural peer edges: files of one directory whose lower-cased stems
// follow a conventional pairing (routes and middleware, controller and
// service, model and schema, ...) are linked in both directions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave_ast {

// The pairings, in the order they are tried; each pattern is matched
// case-insensitively against a whole stem.
struct PeerPair {
  std::string_view x;
  std::string_view y;
};
inline constexpr PeerPair PEER_PAIRS[] = {
    {"^routes?$", "^middlewares?$"},
    {"^route$", "^middlewares?$"},
    {"^router$", "^middlewares?$"},
    {"^routes?$", "^guards?$"},
    {"^routes?$", "^interceptors?$"},
    {"^controllers?$", "^services?$"},
    {"^handlers?$", "^middlewares?$"},
    {"^handlers?$", "^validators?$"},
    {"^views?$", "^serializers?$"},
    {"^views?$", "^schemas?$"},
    {"^resolvers?$", "^guards?$"},
    {"^resolvers?$", "^interceptors?$"},
    {"^models?$", "^schemas?$"},
    {"^models?$", "^migrations?$"},
    {"^auth$", "^guards?$"},
    {"^auth$", "^permissions?$"},
    {"^auth$", "^policies$"},
    {"^auth$", "^middlewares?$"},
    {"^handlers?$", "^routers?$"},
    {"^services?$", "^repositor(?:y|ies)$"},
    {"^services?$", "^repos?$"},
    {"^routes?$", "^dep(endencies)?s?$"},
};

// For every two files of one directory (grouped by the text before the
// last "/", "." for root files; directories in first-seen order, files in
// list order) whose stems match a pairing either way round: the edge from
// the earlier to the later file, then the reverse, rel "structural_peer".
// Pure; never fails. Work is linear in the files plus quadratic only in the
// files of one directory whose stems match some pattern.
std::vector<scanweave::Edge> structural_peer_edges(const std::vector<std::string>& file_ids);

}  // namespace quorvel::scanweave_ast
