/*
 * Checks expand_summary and condense_summary by parsing JSON with J and comparing exact output
 * strings, or expecting json::TypeError. Table cases pair a summary with its expected text and
 * print the input when they fail. They cover section order and punctuation, limits counted before
 * skipping, how call lists combine, display form for non-text values, and which malformed values
 * throw versus which lie past a limit and go unchecked. The condense cases cover the one-line form
 * and a cut that lands inside multi-byte characters.
 */
#include <gtest/gtest.h>

#include "quorvel/common/json.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/testing_internal.h"

namespace quorvel::packwright {
namespace {

using test_support::J;

TEST(ExpandSummary, RendersTheWorkedExample) {
  // The description has leading spaces and a tab, and params and bases each appear once as text
  // and once as a list. This shows that both forms render alike.
  const json::Value s = J(R"({
    "description": "  Order management API endpoints\t",
    "functions": {
      "get_orders": {"params": "db: Session, status: str = None", "returns": "list[OrderResponse]",
                     "calls_internal": ["order_to_response"], "calls_external": ["db.query"]},
      "create_order": {"params": ["db: Session", "data: OrderCreate"], "returns": "Order",
                       "calls_internal": ["validate_menu_items"]}},
    "classes": {"OrderResponse": {"bases": "BaseModel"}, "OrderCreate": {"bases": ["BaseModel"]}},
    "variables": [{"name": "router", "used_by": ["get_orders", "create_order"]}]})");
  EXPECT_EQ(expand_summary(s),
            "Order management API endpoints.\n"
            "Functions:\n"
            "  get_orders(db: Session, status: str = None) -> list[OrderResponse]\n"
            "    calls: order_to_response, db.query\n"
            "  create_order(db: Session, data: OrderCreate) -> Order\n"
            "    calls: validate_menu_items\n"
            "Classes: OrderResponse(BaseModel), OrderCreate(BaseModel)\n"
            "Vars: router (used by: get_orders, create_order)");
}

TEST(ExpandSummary, EachLineByItsRules) {
  const struct {
    const char* summary;
    const char* expanded;
  } cases[] = {
      {R"({})", ""},
      {R"({"other": 1, "functions": {}, "classes": {}})", ""},
      {R"({"description": " \u00a0\u2003 "})", ""},
      {R"({"description": "Ends here."})", "Ends here."},
      {R"({"description": "Why?"})", "Why?."},
      // Limits are taken before skipping: the empty name keeps its place.
      {R"({"functions": {"a": {}, "": {}, "c": {}, "d": {}, "e": {}, "f": {}, "g": {}, "h": {},
                         "i": {}, "j": {}}})",
       "Functions:\n  a()\n  c()\n  d()\n  e()\n  f()\n  g()\n  h()"},
      {R"({"functions": {"": {}}})", "Functions:"},
      {R"({"functions": {"f": {"calls_internal": ["a", "b", "c", "x"],
                               "calls_external": ["x", "e", "f", "g"]}}})",
       "Functions:\n  f()\n    calls: a, b, c, x, x, e"},
      {R"({"functions": {"f": {"decorators": ["@a", "@b", "@c", "@d"]}}})",
       "Functions:\n  f()\n    decorators: @a, @b, @c"},
      {R"({"functions": {"f": {"calls_internal": ["g"], "decorators": ["@r"]}}})",
       "Functions:\n  f()\n    calls: g | decorators: @r"},
      {R"({"functions": {"f": {"calls_internal": "ab", "calls_external": "c"}}})",
       "Functions:\n  f()\n    calls: a, b, c"},
      {R"({"functions": {"f": {"params": null, "returns": ""}, "g": {"params": 3, "returns": 1.5},
                         "h": {"async": true, "returns": "int"}, "k": {"async": 0}}})",
       "Functions:\n  f(None)\n  g(3) -> 1.5\n  async h() -> int\n  k()"},
      {R"({"classes": {"A": {}, "B": {"bases": [], "methods": "run"},
                       "C": {"bases": ["X", "Y"], "methods": ["m1", "m2", "m3", "m4", "m5"]},
                       "": {"bases": 0}, "E": {"bases": {"k": true}}, "F": {}}})",
       "Classes: A, B, C(X, Y) [m1, m2, m3, m4], , E({'k': True})"},
      {R"({"variables": [1, {"used_by": ["f"]}, "count", {"name": "db", "used_by": ["a", "b", "c", "d"]},
                         {"name": "x"}, null, "late"]})",
       "Vars: count, db (used by: a, b, c), x"},
      {R"({"variables": [1, {}]})", ""},
      {R"({"variables": "ab"})", "Vars: a, b"},
      {R"({"internal_graph": [{"from": "a", "to": "b", "rel": "calls"}, {"from": "a"}, 3,
                              {"from": "c", "to": 7}]})",
       "Call graph: a->b, c->7"},
      {R"({"internal_graph": {"from": "a", "to": "b"}, "imports": {"module": "os"}})", ""},
      {R"({"imports": [{"module": "os"}, {"names": ["x"]}, "sys",
                       {"module": "typing", "names": ["A", "B", "C", "D", "E", "F"]}]})",
       "Imports: os, typing(A, B, C, D)"},
      {R"({"description": "Two\nlines", "imports": [{"module": "m", "names": "xy"}]})",
       "Two\nlines.\nImports: m(x, y)"},
  };
  // Streaming the summary into the failure message identifies which table row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(expand_summary(J(c.summary)), c.expanded) << c.summary;
  }
}

TEST(ExpandSummary, ParamsAsAListRenderLikeTheSameText) {
  EXPECT_EQ(expand_summary(J(R"({"functions": {"f": {"params": ["a: int", "b"]}}})")),
            expand_summary(J(R"({"functions": {"f": {"params": "a: int, b"}}})")));
}

TEST(ExpandSummary, ValuesOfFailingKindsAreTypeErrors) {
  // Both an array and null at the top level are rejected before any field is read.
  EXPECT_THROW(expand_summary(J("[]")), json::TypeError);
  EXPECT_THROW(expand_summary(J("null")), json::TypeError);
  for (const char* bad : {
           R"({"description": null})",
           R"({"description": 5})",
           R"({"functions": {"f": "text"}})",
           R"({"functions": {"f": {"params": ["a", 1]}}})",
           R"({"functions": {"f": {"calls_internal": "ab"}}})",
           R"({"functions": {"f": {"calls_internal": "ab", "calls_external": ["c"]}}})",
           R"({"functions": {"f": {"calls_internal": ["a", 2]}}})",
           R"({"functions": {"f": {"calls_internal": {"a": 1}}}})",
           R"({"functions": {"f": {"decorators": 5}}})",
           R"({"classes": {"A": "text"}})",
           R"({"classes": {"A": {"bases": ["X", 1]}}})",
           R"({"classes": {"A": {"methods": ["m", null]}}})",
           R"({"variables": {"name": "x"}})",
           R"({"variables": true})",
           R"({"variables": [{"name": 5}]})",
           R"({"variables": [{"name": "x", "used_by": 3}]})",
           R"({"imports": [{"module": 5}]})",
           R"({"imports": [{"module": "m", "names": [1]}]})",
       }) {
    EXPECT_THROW(expand_summary(J(bad)), json::TypeError) << bad;
  }
}

TEST(ExpandSummary, OnlyShownEntriesAreChecked) {
  // The seventh call and the ninth function are never looked at.
  EXPECT_NO_THROW(expand_summary(J(R"({"functions": {"f": {"calls_internal": ["a", "b", "c", "d", "e", "f", 7]}}})")));
  // Nine functions: the ninth, "not a map", would throw if inspected, so this passes only because
  // eight is the limit.
  EXPECT_NO_THROW(expand_summary(J(R"({"functions": {"1": {}, "2": {}, "3": {}, "4": {}, "5": {}, "6": {},
                                       "7": {}, "8": {}, "9": "not a map"}})")));
  // A name shown with its users is written in display form.
  EXPECT_EQ(expand_summary(J(R"({"variables": [{"name": 5, "used_by": ["f"]}]})")), "Vars: 5 (used by: f)");
}

TEST(CondenseSummary, OneLineOfAtMostThreeHundredCodePoints) {
  const struct {
    const char* summary;
    const char* condensed;
  } cases[] = {
      {R"({})", ""},
      {R"({"other": 1})", ""},
      {R"({"description": "  \t "})", ""},
      {R"({"description": "Loads and saves settings",
           "functions": {"load": {"params": ["path"], "returns": "dict"}, "save": {"params": "cfg, path"}}})",
       "Loads and saves settings. | Functions: load(path) -> dict, save(cfg, path)"},
      {R"({"description": "Done."})", "Done."},
      {R"({"description": "Really!\nyes"})", "Really!\nyes."},
      {R"({"functions": {"a": {}, "": {}, "c": {"params": []}, "d": {"params": null}, "e": {"params": 7, "returns": 2},
                         "f": {}, "g": {}}})",
       "Functions: a(), c(), d(None), e(7) -> 2"},
      {R"({"functions": {"a": {"returns": 0}, "b": {"returns": false}, "c": {"returns": []}}})",
       "Functions: a(), b(), c()"},
      {R"({"description": "x", "functions": ["a"]})", "x."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(condense_summary(J(c.summary)), c.condensed) << c.summary;
  }
  // Cut after the 300th code point, also inside a multi-byte character run.
  const std::string long_desc(299, 'x');
  const json::Value s = json::Object{{"description", long_desc + "\xC3\xA9\xC3\xA9"}};
  EXPECT_EQ(condense_summary(s), long_desc + "\xC3\xA9");

  // The same type rules apply to condense_summary: a non-map summary, a null description, non-map
  // function entries and non-text params elements all throw.
  EXPECT_THROW(condense_summary(J("[]")), json::TypeError);
  EXPECT_THROW(condense_summary(J(R"({"description": null})")), json::TypeError);
  EXPECT_THROW(condense_summary(J(R"({"functions": {"f": 1}})")), json::TypeError);
  EXPECT_THROW(condense_summary(J(R"({"functions": {"f": {"params": [1]}}})")), json::TypeError);
}

}  // namespace
}  // namespace quorvel::packwright
