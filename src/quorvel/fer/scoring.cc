// The ordered node-score rules and the query facts they depend on.
#include "quorvel/fer/scoring.h"

#include <array>

#include "quorvel/common/text.h"
#include "quorvel/fer/substring_internal.h"
#include "quorvel/fer/roles.h"

namespace quorvel::fer {
namespace {

// Extensions of the languages retrieval favours.
constexpr std::array<std::string_view, 6> kCodeExts = {".py", ".ts", ".tsx", ".js", ".jsx", ".go"};
// Package and virtual-environment directories.
constexpr std::array<std::string_view, 4> kVendorDirs = {"node_modules/", "site-packages/",
                                                         "/venv/", "/.venv/"};
constexpr std::array<std::string_view, 3> kPromotedDirs = {"/components/features/", "/pages/",
                                                           "/api/"};
constexpr std::array<std::string_view, 3> kPaymentQueryWords = {"payment", "invoice", "checkout"};
constexpr std::array<std::string_view, 4> kPaymentPathWords = {"payment", "invoice", "checkout",
                                                               "order"};
constexpr std::array<std::string_view, 8> kUiWords = {"button", "modal", "card",  "table",
                                                      "form",   "badge", "page",  "screen"};
constexpr std::array<std::string_view, 7> kUiPathWords = {"card",  "modal",  "details", "list",
                                                          "table", "orders", "checkout"};
constexpr std::array<std::string_view, 4> kButtonStatusWords = {"status", "payment", "checkout",
                                                                "invoice"};
constexpr std::array<std::string_view, 3> kDetailPathWords = {"card", "modal", "detail"};
constexpr std::array<std::string_view, 3> kListPathWords = {"list", "table", "/pages/"};
constexpr std::array<std::string_view, 4> kSharedUiWords = {"global", "shared", "design system",
                                                            "reusable"};
constexpr std::array<std::string_view, 8> kFeatureWords = {
    "portal", "checkout", "invoice", "payment", "order", "restaurant", "customer", "admin"};
// Intents that change code: documentation is rarely what they need.
constexpr std::array<std::string_view, 4> kCodeChangingIntents = {"edit", "feature", "debug",
                                                                  "refactor"};

}  // namespace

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

ScoringQuery prepare_scoring(std::vector<std::string> terms, std::string_view query) {
  ScoringQuery sq;
  sq.terms = std::move(terms);
  sq.q = text::to_lower(query);
  sq.intent = classify_intent(query);
  sq.route = extract_route(query);
  sq.route_method_lower = text::to_lower(sq.route.method);
  const std::string_view q = sq.q;
  sq.restaurant = contains(q, "restaurant");
  sq.customer = contains(q, "customer");
  sq.admin = contains(q, "admin");
  sq.payment_words = contains_any(q, kPaymentQueryWords);
  sq.ui_words = contains_any(q, kUiWords);
  sq.button_status = contains(q, "button") && contains_any(q, kButtonStatusWords);
  sq.ui_kit_penalty = query_scoped_to_feature(q) && !contains_any(q, kSharedUiWords);
  for (std::string_view i : kCodeChangingIntents) {
    if (sq.intent == i) sq.docs_penalty = true;
  }
  return sq;
}

long long NodeScorer::score(const json::Object& node) {
  // One pass over the node's keys; "content" is never looked at.
  const json::Value *id = nullptr, *ext = nullptr, *summary = nullptr, *keywords = nullptr,
                    *kind = nullptr, *confidence = nullptr;
  for (const auto& [k, v] : node) {
    if (equals(k, "id")) id = &v;
    else if (equals(k, "ext")) ext = &v;
    else if (equals(k, "summary")) summary = &v;
    else if (equals(k, "keywords")) keywords = &v;
    else if (equals(k, "kind")) kind = &v;
    else if (equals(k, "confidence")) confidence = &v;
  }
  id_ = id;
  const ScoringQuery& sq = sq_;
  const std::vector<std::string>& terms = sq.terms;

  lower_into(value_text(id, id_scratch_), path_);
  lower_into(value_text(ext, ext_scratch_), ext_);
  const std::string_view path = path_;
  const std::string_view role = node_role_lowered(path, ext_);

  // Keywords as stored, joined by single spaces. Null or absent means none;
  // a single non-list value is read as one keyword.
  bool has_keywords = false;
  kw_joined_.clear();
  if (keywords != nullptr && keywords->is_array()) {
    const json::Array& list = keywords->as_array();
    has_keywords = !list.empty();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) kw_joined_.push_back(' ');
      kw_joined_.append(value_text(&list[i], kw_scratch_));
    }
  } else if (keywords != nullptr && !keywords->is_null()) {
    kw_joined_.assign(value_text(keywords, kw_scratch_));
    has_keywords = !kw_joined_.empty();
  }

  long long score = 3LL * count_terms(path, terms);
  const std::string_view summary_text = value_text(summary, summary_scratch_);
  if (!summary_text.empty()) {
    lower_into(summary_text, lowered_);
    score += 3LL * count_terms(lowered_, terms);
  }
  if (has_keywords) {
    lower_into(kw_joined_, lowered_);
    score += 2LL * count_terms(lowered_, terms);
  }
  if (!sq.route.segments.empty()) {
    // Keywords as stored (not lower-cased), then the path.
    std::string seg_blob = kw_joined_;
    seg_blob.push_back(' ');
    seg_blob.append(path);
    int matches = 0;
    for (const std::string& seg : sq.route.segments) {
      if (contains(seg_blob, seg)) ++matches;
    }
    score += 4LL * matches;
    if (!sq.route_method_lower.empty() && contains(kw_joined_, sq.route_method_lower)) score += 3;
  }
  score += intent_role_weight(sq.intent, role);

  bool code_ext = false;
  for (std::string_view e : kCodeExts) {
    if (ext_ == e) code_ext = true;
  }
  if (code_ext) score += 4;
  else if (ext_ == ".md") score -= 2;

  if (contains_any(path, kVendorDirs)) score -= 10;
  const bool in_ui_kit = contains(path, "/components/ui/");
  if (in_ui_kit) score -= 1;
  if (contains_any(path, kPromotedDirs)) score += 2;
  if (sq.restaurant && contains(path, "restaurant-portal/")) score += 4;
  if (sq.customer && contains(path, "customer-portal/")) score += 4;
  if (sq.admin && contains(path, "admin-portal/")) score += 4;
  if (sq.payment_words && contains_any(path, kPaymentPathWords)) score += 3;

  if (sq.ui_words) {
    if (role == "ui_surface") score += 4;
    if (contains_any(path, kUiPathWords)) score += 3;
    if (sq.button_status) {
      if (contains_any(path, kDetailPathWords)) score += 4;
      if (contains_any(path, kListPathWords)) score -= 3;
    }
    if (in_ui_kit && sq.ui_kit_penalty) score -= 2;
  }

  if (role == "docs" && sq.docs_penalty) score -= 3;
  if (kind != nullptr && kind->is_string() && equals(kind->as_string(), "symbol")) {
    score += 3;
    if (confidence != nullptr && confidence->is_string() &&
        equals(confidence->as_string(), "high")) {
      score += 2;
    }
  }
  return score;
}

long long score_node(const json::Value& node, const std::vector<std::string>& terms,
                     std::string_view query) {
  if (!node.is_object()) throw json::TypeError("score_node: node must be a JSON object");
  const ScoringQuery sq = prepare_scoring(terms, query);
  NodeScorer scorer(sq);
  return scorer.score(node.as_object());
}

}  // namespace quorvel::fer
