// Node scores rule by rule on the worked examples, and nodes of odd shapes.
#include "quorvel/fer/scoring.h"

#include <gtest/gtest.h>

#include "quorvel/fer/query.h"

namespace quorvel::fer {
namespace {

long long score(const char* node_json, const char* query) {
  return score_node(json::parse(node_json), tokenize_query(query), query);
}

TEST(ScoreText, CountsEachListedTermOnceInLowerCasedText) {
  EXPECT_EQ(score_text("Payment Card PAYMENT", {"payment", "card", "modal"}), 2);
  EXPECT_EQ(score_text("orders", {"orders", "orders"}), 2);  // listed twice, counted twice
  EXPECT_EQ(score_text("anything", {}), 0);
}

TEST(QueryScopedToFeature, FeatureWordsAsSubstrings) {
  EXPECT_TRUE(query_scoped_to_feature("the border colour"));  // "order"
  EXPECT_TRUE(query_scoped_to_feature("badminton scores"));   // "admin"
  EXPECT_FALSE(query_scoped_to_feature("the header"));
  EXPECT_FALSE(query_scoped_to_feature("ADMIN"));  // callers pass lower-case text
}

TEST(ScoreNode, WorkedExamples) {
  struct Case {
    const char* node;
    const char* query;
    long long score;
  };
  const Case cases[] = {
      // ui_surface under "edit": path 6, summary 6, keywords 2, weight 3, ext 4, pages 2,
      // payment 3, UI surface 4, card 3, button+status card 4, pages -3.
      {R"({"id": "web/src/pages/checkout/PaymentCard.tsx", "kind": "file", "ext": ".tsx",
           "summary": "Payment card for the checkout page",
           "keywords": ["PaymentCard", "payment", "card"]})",
       "Fix checkout payment button status", 34},
      // docs under a route query: keywords 2, route segment 4, weight -2, ext -2, docs -3.
      {R"({"id": "docs/api.md", "kind": "file", "ext": ".md", "summary": "",
           "keywords": ["orders"]})",
       "GET /api/orders returns 500", -1},
      // a high-confidence symbol: path 6, keywords 2, weight 4, ext 4, symbol 3 + 2.
      {R"({"id": "src/hooks/useCart.ts::useCart", "kind": "symbol", "ext": ".ts",
           "confidence": "high", "keywords": ["usecart", "use", "cart"]})",
       "add coupon support to the cart hook", 21},
      // shared UI kit under an admin checkout query: path 6, weight 1, ext 4, ui kit -1,
      // admin portal 4, feature-scoped ui kit -2.
      {R"({"id": "web/admin-portal/src/components/ui/Button.tsx", "ext": ".tsx"})",
       "update the checkout button on the admin page", 12},
      // a repeated route segment counts twice: path 3, route 8, weight 2, ext 4.
      {R"({"id": "src/orders.ts", "ext": ".ts"})", "GET /orders/orders", 17},
      // the method counts as a substring of the stored keywords ("budget" holds "get"):
      // keywords 2 x 2, route segment 4, method 3, weight 2, ext 4.
      {R"({"id": "src/x.ts", "ext": ".ts", "keywords": ["Budget", "totals"]})",
       "GET /totals", 4 + 4 + 3 + 2 + 4},
      // an upper-case .MD is docs for scoring: weight -1, ext -2.
      {R"({"id": "README.MD", "ext": ".MD"})", "zzz", -3},
      // a symbol of a TypeScript test file is not a test by suffix: code under "test".
      {R"({"id": "src/cart.test.ts::renderCart", "kind": "symbol", "ext": ".ts"})",
       "add a unit test", 3 + 1 + 4 + 3},
      // restyle the shared button: UI rules apply, the feature-scoped penalty does not.
      {R"({"id": "web/components/ui/Button.tsx", "ext": ".tsx"})", "restyle the shared button",
       3 + 0 + 4 - 1},
      // vendor directories lose 10; a root-level venv/ is not matched by "/venv/".
      {R"({"id": "node_modules/x/index.js", "ext": ".js"})", "zzz", 1 + 4 - 10},
      {R"({"id": "venv/lib/x.py", "ext": ".py"})", "zzz", 1 + 4},
      // a node with nothing but an id still gets the role weight.
      {R"({"id": "Makefile"})", "", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.node, c.query), c.score) << c.node;
}

TEST(ScoreNode, NullOrMissingKeywordsCountAsNoneUnderARouteQuery) {
  // path 3 (orders), route segment 4 (in " src/api/orders.ts"), debug/logic 4,
  // ext 4, /api/ 2.
  EXPECT_EQ(score(R"({"id": "src/api/orders.ts", "ext": ".ts", "keywords": null})",
                  "GET /orders fails"),
            17);
  EXPECT_EQ(score(R"({"id": "src/api/orders.ts", "ext": ".ts"})", "GET /orders fails"), 17);
}

TEST(ScoreNode, ValuesOfOddKindsAreReadAsText) {
  // An integer id is its digits; a number summary, a text keywords value and
  // non-text keyword entries do not stop the score.
  EXPECT_EQ(score(R"({"id": 404, "ext": ".ts"})", "the 404 page"), 3 + 2 + 4);
  EXPECT_NO_THROW(score(R"({"id": "a.ts", "summary": 7, "keywords": "orders", "kind": 1,
                              "confidence": ["high"]})",
                        "GET /orders/7"));
  EXPECT_NO_THROW(score(R"({"id": "a.ts", "keywords": [1, null, {"k": "v"}, "orders"]})",
                        "GET /orders"));
  EXPECT_THROW(score_node(json::parse("[1]"), {}, "x"), json::TypeError);
}

}  // namespace
}  // namespace quorvel::fer
