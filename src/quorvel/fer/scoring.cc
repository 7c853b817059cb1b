// The node score as a sum of named parts (text, route, kind and extension,
// path rules) over the weights of the ranking table, and the query facts
// those parts depend on.
#include "quorvel/fer/scoring.h"

#include <algorithm>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"
#include "quorvel/fer/ranking_rules.h"
#include "quorvel/fer/roles.h"
#include "quorvel/fer/substring_internal.h"

namespace quorvel::fer {

using namespace ranking;

// Most graph text is ASCII, which needs neither the Unicode tables nor a
// fresh allocation per node.
void lower_into(std::string_view s, std::string& out) {
  // One pass that both copies and checks for non-ASCII bytes; the rare
  // non-ASCII text is then redone with the Unicode tables.
  out.resize(s.size());
  unsigned char seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    seen |= c;
    out[i] = static_cast<char>(static_cast<unsigned char>(c - 'A') < 26 ? c + ('a' - 'A') : c);
  }
  if (seen & 0x80) out = text::to_lower(s);
}

std::string_view value_text(const json::Value* v, std::string& scratch) {
  if (v == nullptr) return {};
  switch (v->kind()) {
    case json::Kind::Null:
      return {};
    case json::Kind::String:
      return v->as_string();
    case json::Kind::Bool:
      return v->as_bool() ? "true" : "false";
    case json::Kind::Int:
      scratch = std::to_string(v->as_int());
      return scratch;
    case json::Kind::Float:
      scratch = json::format_float(v->as_double());
      return scratch;
    case json::Kind::Array:
    case json::Kind::Object:
      scratch = json::dumps(*v, json::Style::OneLine);
      return scratch;
  }
  return {};
}

int count_terms(std::string_view lowered, const std::vector<std::string>& terms) {
  int n = 0;
  for (const std::string& t : terms) {
    if (contains(lowered, t)) ++n;
  }
  return n;
}

int score_text(std::string_view text, const std::vector<std::string>& terms) {
  return count_terms(text::to_lower(text), terms);
}

bool query_scoped_to_feature(std::string_view q) { return contains_any(q, kFeatureWords); }

namespace {

// Whether the query fact `w` holds for the lower-cased query `q`.
bool holds(When w, std::string_view q, bool ui_words) {
  switch (w) {
    case When::Always:
      return true;
    case When::Restaurant:
      return contains(q, "restaurant");
    case When::Customer:
      return contains(q, "customer");
    case When::Admin:
      return contains(q, "admin");
    case When::PaymentWords:
      return contains_any(q, kPaymentQueryWords);
    case When::UiWords:
      return ui_words;
    case When::ButtonStatus:
      return ui_words && contains(q, kButtonWord) && contains_any(q, kButtonStatusWords);
    case When::UiKitPenalty:
      return ui_words && query_scoped_to_feature(q) && !contains_any(q, kSharedUiWords);
  }
  return false;
}

}  // namespace

ScoringQuery prepare_scoring(std::vector<std::string> terms, std::string_view query) {
  ScoringQuery sq;
  sq.terms = std::move(terms);
  sq.q = text::to_lower(query);
  sq.intent = classify_intent(query);
  sq.route = extract_route(query);
  sq.route_method_lower = text::to_lower(sq.route.method);
  const std::string_view q = sq.q;
  sq.ui_words = contains_any(q, kUiQueryWords);
  for (std::string_view i : kCodeChangingIntents) {
    if (sq.intent == i) sq.docs_penalty = true;
  }
  for (const PathRule& rule : kPathRules) {
    if (!holds(rule.when, q, sq.ui_words)) continue;
    auto same = std::find_if(sq.path_rules.begin(), sq.path_rules.end(), [&](const auto& r) {
      return r.markers.data() == rule.markers.data() && r.markers.size() == rule.markers.size();
    });
    if (same != sq.path_rules.end()) same->points += rule.points;
    else sq.path_rules.push_back({rule.markers, rule.points});
  }
  return sq;
}

long long NodeScorer::score(const json::Object& node) {
  // One pass over the node's keys; "content" is never looked at.
  const json::Value *id = nullptr, *ext = nullptr, *summary = nullptr, *keywords = nullptr,
                    *kind = nullptr, *confidence = nullptr;
  for (const auto& [k, v] : node) {
    if (equals(k, keys::kId)) id = &v;
    else if (equals(k, keys::kExt)) ext = &v;
    else if (equals(k, keys::kSummary)) summary = &v;
    else if (equals(k, keys::kKeywords)) keywords = &v;
    else if (equals(k, keys::kKind)) kind = &v;
    else if (equals(k, keys::kConfidence)) confidence = &v;
  }
  id_ = id;
  lower_into(value_text(id, id_scratch_), path_);
  lower_into(value_text(ext, ext_scratch_), ext_);
  const std::string_view role = node_role_lowered(path_, ext_);
  const bool has_keywords = join_keywords(keywords);

  return text_points(summary, has_keywords) + route_points() +
         intent_role_weight(sq_.intent, role) +
         extension_role_and_kind_points(role, kind, confidence) + path_rule_points();
}

bool NodeScorer::join_keywords(const json::Value* keywords) {
  // Keywords as stored, joined by single spaces. Null or absent means none;
  // a single non-list value is read as one keyword.
  kw_joined_.clear();
  if (keywords != nullptr && keywords->is_array()) {
    const json::Array& list = keywords->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) kw_joined_.push_back(' ');
      kw_joined_.append(value_text(&list[i], kw_scratch_));
    }
    return !list.empty();
  }
  if (keywords != nullptr && !keywords->is_null()) {
    kw_joined_.assign(value_text(keywords, kw_scratch_));
    return !kw_joined_.empty();
  }
  return false;
}

// Query terms in the id, the summary and the keywords.
long long NodeScorer::text_points(const json::Value* summary, bool has_keywords) {
  const std::vector<std::string>& terms = sq_.terms;
  long long points = kPathTerm * static_cast<long long>(count_terms(path_, terms));
  const std::string_view summary_text = value_text(summary, summary_scratch_);
  if (!summary_text.empty()) {
    lower_into(summary_text, lowered_);
    points += kSummaryTerm * static_cast<long long>(count_terms(lowered_, terms));
  }
  if (has_keywords) {
    lower_into(kw_joined_, lowered_);
    points += kKeywordTerm * static_cast<long long>(count_terms(lowered_, terms));
  }
  return points;
}

// The segments and method of a route named in the query.
long long NodeScorer::route_points() {
  if (sq_.route.segments.empty()) return 0;
  // Keywords as stored (not lower-cased), then the path.
  seg_blob_.assign(kw_joined_);
  seg_blob_.push_back(' ');
  seg_blob_.append(path_);
  long long points = 0;
  for (const std::string& seg : sq_.route.segments) {
    if (contains(seg_blob_, seg)) points += kRouteSegment;
  }
  if (!sq_.route_method_lower.empty() && contains(kw_joined_, sq_.route_method_lower)) {
    points += kRouteMethod;
  }
  return points;
}

// The extension, the role under the query's UI words or intent, and the
// symbol kind with its confidence.
long long NodeScorer::extension_role_and_kind_points(std::string_view role,
                                                     const json::Value* kind,
                                                     const json::Value* confidence) const {
  long long points = 0;
  bool code_ext = false;
  for (std::string_view e : kCodeExts) {
    if (ext_ == e) code_ext = true;
  }
  if (code_ext) points += kCodeExt;
  else if (ext_ == ".md") points += kMarkdownExt;
  if (sq_.ui_words && role == "ui_surface") points += kUiSurfaceForUiQuery;
  if (sq_.docs_penalty && role == "docs") points += kDocsForCodeChange;
  if (kind != nullptr && kind->is_string() && equals(kind->as_string(), "symbol")) {
    points += kSymbol;
    if (confidence != nullptr && confidence->is_string() &&
        equals(confidence->as_string(), "high")) {
      points += kHighConfidenceSymbol;
    }
  }
  return points;
}

long long NodeScorer::path_rule_points() const {
  long long points = 0;
  for (const ScoringQuery::PathPoints& rule : sq_.path_rules) {
    if (contains_any(path_, rule.markers)) points += rule.points;
  }
  return points;
}

long long score_node(const json::Value& node, const std::vector<std::string>& terms,
                     std::string_view query) {
  if (!node.is_object()) throw json::TypeError("score_node: node must be a JSON object");
  const ScoringQuery sq = prepare_scoring(terms, query);
  NodeScorer scorer(sq);
  return scorer.score(node.as_object());
}

}  // namespace quorvel::fer
