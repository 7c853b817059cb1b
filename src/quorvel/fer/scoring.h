// Node scoring: the base relevance of one graph node (file or symbol) for a
// query, from term overlap, the named route, the node's role under the
// query's intent, and fixed path and UI rules. Scores are signed integers.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/fer/query.h"

namespace quorvel::fer {

// Equality with a literal as a length test and an inlined compare: node
// and edge keys are compared millions of times per retrieval.
template <std::size_t N>
inline bool equals(std::string_view s, const char (&lit)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}

// The member `key` of a node or edge map, or nullptr.
template <std::size_t N>
inline const json::Value* member(const json::Object& o, const char (&key)[N]) {
  for (const auto& [k, v] : o) {
    if (equals(k, key)) return &v;
  }
  return nullptr;
}

// How retrieval reads a stored value as text: text as it is; an absent key
// or null as empty text; an integer in decimal, a float as its repr; true
// and false; lists and maps as compact JSON. Graphs written by any of the
// builders (or by hand) are read this way, so no value kind makes a
// retrieval fail. The view points into `v` or into `scratch`.
std::string_view value_text(const json::Value* v, std::string& scratch);

// Full Unicode lower-casing of `s` into `out`, reusing its buffer; ASCII
// text (most graph text) takes a fast path.
void lower_into(std::string_view s, std::string& out);

// How many entries of `terms` occur in the lower-cased `text` (each entry
// counted once, a repeated entry once per listing).
int score_text(std::string_view text, const std::vector<std::string>& terms);
// score_text for text that is already lower-cased.
int count_terms(std::string_view lowered, const std::vector<std::string>& terms);

// Whether lower-case query text names a feature area (portal, checkout, ...).
bool query_scoped_to_feature(std::string_view q);

// Everything the node rules derive from the query alone, computed once per
// query rather than once per node.
struct ScoringQuery {
  std::vector<std::string> terms;
  std::string q;                 // the query lower-cased
  std::string_view intent;       // classify_intent(query)
  Route route;                   // extract_route(query)
  std::string route_method_lower;
  bool ui_words = false;         // q mentions a UI word (button, modal, ...)
  bool docs_penalty = false;     // intent changes code: docs lose points
  // The rows of the path-rule table whose query fact holds, in table
  // order; rows with the same markers are merged into one (their points
  // summed), so each marker list is searched once per node.
  struct PathPoints {
    std::span<const std::string_view> markers;
    int points;
  };
  std::vector<PathPoints> path_rules;
};
ScoringQuery prepare_scoring(std::vector<std::string> terms, std::string_view query);

// Scores many nodes for one prepared query, reusing its buffers.
class NodeScorer {
 public:
  explicit NodeScorer(const ScoringQuery& sq) : sq_(sq) {}
  long long score(const json::Object& node);
  // The "id" member of the node last scored (nullptr when it has none).
  const json::Value* last_id() const { return id_; }

 private:
  // Joins the keywords into kw_joined_; whether there are any.
  bool join_keywords(const json::Value* keywords);
  long long text_points(const json::Value* summary, bool has_keywords);
  long long route_points();
  long long extension_role_and_kind_points(std::string_view role, const json::Value* kind,
                                           const json::Value* confidence) const;
  long long path_rule_points() const;

  const ScoringQuery& sq_;
  const json::Value* id_ = nullptr;
  std::string id_scratch_, ext_scratch_, summary_scratch_, kw_scratch_;
  std::string path_, ext_, lowered_, kw_joined_, seg_blob_;
};

// The score of one node for `query`, analysing the query on every call.
// Throws json::TypeError when `node` is not a map.
long long score_node(const json::Value& node, const std::vector<std::string>& terms,
                     std::string_view query);

}  // namespace quorvel::fer
