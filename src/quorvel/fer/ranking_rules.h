// The project-specific weights and path rules of retrieval, in one place:
// what each signal is worth to a node or an edge, and which words of a
// query or markers of a path raise it. The weight of a node's role under
// the query's intent is the role table (roles.cc). Every rule adds its
// points independently, so the order of rows changes no score.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quorvel::fer::ranking {

using Words = std::span<const std::string_view>;

// clang-format off

// ---- Query facts: words whose presence in the lower-cased query turns rules on.
inline constexpr std::array<std::string_view, 3> kPaymentQueryWords = {"payment", "invoice", "checkout"};
inline constexpr std::array<std::string_view, 8> kUiQueryWords = {"button", "modal", "card", "table", "form", "badge", "page", "screen"};
// With "button", these make a query about a button's state (pay, checkout, ...).
inline constexpr std::array<std::string_view, 4> kButtonStatusWords = {"status", "payment", "checkout", "invoice"};
// A query that names a feature area is scoped to it ...
inline constexpr std::array<std::string_view, 8> kFeatureWords = {"portal", "checkout", "invoice", "payment", "order", "restaurant", "customer", "admin"};
// ... unless it asks about shared components.
inline constexpr std::array<std::string_view, 4> kSharedUiWords = {"global", "shared", "design system", "reusable"};
// Intents that change code: documentation is rarely what they need.
inline constexpr std::array<std::string_view, 4> kCodeChangingIntents = {"edit", "feature", "debug", "refactor"};

// ---- Node text: points per query term found (each term once per text).
inline constexpr int kPathTerm = 3;      // in the lower-cased id
inline constexpr int kSummaryTerm = 3;   // in the lower-cased summary
inline constexpr int kKeywordTerm = 2;   // in the lower-cased keywords, joined
inline constexpr int kRouteSegment = 4;  // a segment of the query's route in the keywords or id
inline constexpr int kRouteMethod = 3;   // the route's method among the keywords

// ---- Node kind and extension.
// Extensions of the languages retrieval favours.
inline constexpr std::array<std::string_view, 6> kCodeExts = {".py", ".ts", ".tsx", ".js", ".jsx", ".go"};
inline constexpr int kCodeExt = 4;
inline constexpr int kMarkdownExt = -2;
inline constexpr int kSymbol = 3;                // a symbol node ...
inline constexpr int kHighConfidenceSymbol = 2;  // ... whose classification is certain
inline constexpr int kUiSurfaceForUiQuery = 4;   // role "ui_surface", the query names a UI word
inline constexpr int kDocsForCodeChange = -3;    // role "docs", the intent changes code

// ---- Path rules: a node whose lower-cased id holds any of `markers` gains
// `points` when the query fact `when` holds.
enum class When : unsigned char {
  Always,
  Restaurant,     // the query mentions "restaurant"
  Customer,       // ... "customer"
  Admin,          // ... "admin"
  PaymentWords,   // ... one of kPaymentQueryWords
  UiWords,        // ... one of kUiQueryWords
  ButtonStatus,   // ... "button" and one of kButtonStatusWords
  UiKitPenalty,   // ... a UI word and a feature area, but no shared-UI word
};

struct PathRule {
  When when;
  Words markers;
  int points;
};

inline constexpr std::array<std::string_view, 4> kVendorDirs = {"node_modules/", "site-packages/", "/venv/", "/.venv/"};
inline constexpr std::array<std::string_view, 1> kUiKitDirs = {"/components/ui/"};
inline constexpr std::array<std::string_view, 3> kPromotedDirs = {"/components/features/", "/pages/", "/api/"};
inline constexpr std::array<std::string_view, 1> kRestaurantPortal = {"restaurant-portal/"};
inline constexpr std::array<std::string_view, 1> kCustomerPortal = {"customer-portal/"};
inline constexpr std::array<std::string_view, 1> kAdminPortal = {"admin-portal/"};
inline constexpr std::array<std::string_view, 4> kPaymentPathWords = {"payment", "invoice", "checkout", "order"};
inline constexpr std::array<std::string_view, 7> kUiPathWords = {"card", "modal", "details", "list", "table", "orders", "checkout"};
inline constexpr std::array<std::string_view, 3> kDetailPathWords = {"card", "modal", "detail"};
inline constexpr std::array<std::string_view, 3> kListPathWords = {"list", "table", "/pages/"};

inline constexpr std::array<PathRule, 11> kPathRules = {{
    {When::Always,       kVendorDirs,       -10},  // package and virtual-environment directories
    {When::Always,       kUiKitDirs,         -1},  // the shared UI kit
    {When::Always,       kPromotedDirs,       2},  // feature components, pages, API handlers
    {When::Restaurant,   kRestaurantPortal,   4},  // the portal the query names
    {When::Customer,     kCustomerPortal,     4},
    {When::Admin,        kAdminPortal,        4},
    {When::PaymentWords, kPaymentPathWords,   3},  // payment flow files for a payment query
    {When::UiWords,      kUiPathWords,        3},  // UI-ish files for a UI query
    {When::ButtonStatus, kDetailPathWords,    4},  // a button's state lives on detail views ...
    {When::ButtonStatus, kListPathWords,     -3},  // ... rather than on lists
    {When::UiKitPenalty, kUiKitDirs,         -2},  // feature-scoped UI work is not in the kit
}};

// ---- Signals from the edges, added to a node's score.
inline constexpr int kDegreeDivisor = 3;  // one point per this many edges at the node ...
inline constexpr int kDegreeCap = 4;      // ... up to this many points
// A file that imports something named after a component (the import
// target lower-cased holds the word) is a consumer of that component; a
// query that names the component (lower-cased) favours its consumers.
inline constexpr std::string_view kButtonWord = "button";
inline constexpr std::string_view kBadgeWord = "badge";
inline constexpr int kButtonConsumer = 6;               // the query mentions "button"
inline constexpr int kBadgeConsumerForButtonQuery = -2; // "button" but not "badge"
inline constexpr int kBadgeConsumer = 4;                // the query mentions "badge"

// ---- Edge scores.
inline constexpr int kEdgeTerm = 2;          // per query term in "from rel to", lower-cased
inline constexpr int kEdgeChosenEnd = 4;     // either end is the id of a chosen row
inline constexpr int kEdgeBoostedEnd = 2;    // either end is a file the capability index boosts
inline constexpr int kEdgeImports = 1;       // the relation is "imports"

// clang-format on

}  // namespace quorvel::fer::ranking
