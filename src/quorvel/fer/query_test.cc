// Query terms, routes and intents for the cases that decide ranking.
#include "quorvel/fer/query.h"

#include <gtest/gtest.h>

namespace quorvel::fer {
namespace {

using Terms = std::vector<std::string>;

// Single letters fall under the two-character minimum, "DD" repeats "dd" once lower-cased, and
// digits join letters, so "1500ms" is one term.
TEST(QueryTerms, LowerCasedAsciiRunsWithoutStopWordsOrRepeats) {
  struct Case {
    const char* query;
    Terms terms;
  };
  // In the first case "please", "fix", "the", "api" and "in" are stop words, and "/" and "." split
  // the file path into three terms.
  const Case cases[] = {
      {"Please fix the login_button API error in src/App.tsx",
       {"login_button", "error", "src", "app", "tsx"}},
      {"A b c dd dd DD", {"dd"}},
      {"sign-in flow, sign-in page", {"sign", "flow", "page"}},
      {"Remove the 1500ms delay", {"remove", "1500ms", "delay"}},
      {"Why does POST /api/Shops/{shopId}/orders fail?",
       {"why", "does", "post", "shops", "shopid", "orders", "fail"}},
      {"update the checkout page", {"checkout", "page"}},
      {"make it faster", {"faster"}},
      {"caf\xC3\xA9 menu", {"caf", "menu"}},  // a non-ASCII letter separates
      {"\xE2\x84\xAAit", {"kit"}},            // the Kelvin sign lower-cases to "k"
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_query(c.query), c.terms) << c.query;
}

// "DELETE //" keeps the method because the path pattern accepts a second "/" and stripping slashes
// leaves no segment, while "DELETE /" and "GET /.env" find no route: the pattern needs a character
// from its class after the first "/", and "." is not one.
TEST(QueryRoute, FirstMethodAndCleanedSegments) {
  struct Case {
    const char* query;
    const char* method;
    Terms segments;
  };
  // "<", "?" and "." each end the matched path, and only the first route counts, with its repeated
  // segments kept.
  const Case cases[] = {
      {"Why does POST /api/Shops/{shopId}/orders fail?", "POST", {"shops", "shopid", "orders"}},
      {"get /users/<id>", "GET", {"users"}},
      {"GET /items?page=2", "GET", {"items"}},
      {"GET /health.", "GET", {"health"}},
      {"DELETE //", "DELETE", {}},
      {"DELETE /", "", {}},
      {"GET /.env", "", {}},
      {"xGET /a", "", {}},
      {"GET /api", "GET", {}},
      {"GET /orders/orders then PUT /x", "GET", {"orders", "orders"}},
      {"patch /v1/:userId/settings", "PATCH", {"v1", "userid", "settings"}},
      {"no route here", "", {}},
  };
  for (const Case& c : cases) {
    const Route r = extract_route(c.query);
    EXPECT_EQ(r.method, c.method) << c.query;
    EXPECT_EQ(r.segments, c.segments) << c.query;
  }
}

TEST(QueryIntent, RouteFirstThenWordRowsInOrder) {
  struct Case {
    const char* query;
    const char* intent;
  };
  // Rows are plain substring tests taken in order after the loose route test, so "latest" reads as
  // "test", "address" as "add" ahead of the edit row, and two spaces keep "how does" from
  // matching.
  const Case cases[] = {
      {"Why does POST /api/Shops/{shopId}/orders fail?", "debug"},  // route before "why"
      {"Refactor the GET /users handler", "debug"},
      {"GET /.env", "debug"},  // the loose route test
      {"Please fix the login_button API error", "debug"},
      {"Remove the 1500ms delay", "debug"},  // "500" is a substring
      {"open the debugger", "debug"},
      {"Explain why the build fails", "explain"},
      {"How does the cache work?", "explain"},
      {"How  does the cache work?", "general"},  // two spaces
      {"add a unit test for the parser", "test"},
      {"the latest release", "test"},
      {"simplify the parser", "refactor"},
      {"fix the address form", "feature"},  // address contains "add"
      {"rename the prefix option", "edit"},  // prefix contains "fix"
      {"update the checkout page", "edit"},
      {"Tidy up the header", "general"},
      {"make it faster", "general"},
      {"", "general"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_intent(c.query), c.intent) << c.query;
}

}  // namespace
}  // namespace quorvel::fer
