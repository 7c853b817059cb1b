// The hook context block and the plain retrieve answer, byte for byte.
#include "quorvel/fer/context_block.h"

#include <gtest/gtest.h>

namespace quorvel::fer {
namespace {

// Parses a JSON literal and takes it as an array, so the fixtures below can be written as JSON
// text.
json::Array parse_array(const char* text) { return json::parse(text).as_array(); }

// Missing and null ids both print None, other scalars print in display form (7, True), and strings
// pass through unchanged even when they hold a newline.
TEST(ContextBlock, PrimeBlockShowsMissingAndNullAsNoneAndTextUnchanged) {
  const json::Array files = parse_array(R"([{"id": "src/a.py"}, {"path": "no id"}, {"id": null},
                                            {"id": 7}, {"id": true}, {"id": "two\nlines"}])");
  const json::Array edges = parse_array(R"([{"from": "a", "rel": "imports", "to": "b"},
                                            {"from": "a", "to": "c"}, {"from": null, "rel": false, "to": 3}])");
  const json::Array actions = parse_array(R"([{"kind": "edit", "summary": "s\u00e9"}, {"summary": "no kind"},
                                              {"kind": null, "summary": null}, {"kind": "k"},
                                              {"kind": "multi", "summary": "one\ntwo"}])");
  // The query's newline is kept, so its two parts land on separate lines. "[k] " ends in a space
  // because the missing summary adds empty text after it.
  EXPECT_EQ(format_prime_block("fix it\nnow", files, edges, actions),
            "# Ferrule Active\n"
            "\n"
            "## Rules\n"
            "- Prefer focused context over full transcript dumps.\n"
            "- Use graph-backed files/edges for impact analysis.\n"
            "- Preserve existing behavior unless request says otherwise.\n"
            "\n"
            "## Current Focus\n"
            "- Query: fix it\nnow\n"
            "\n"
            "## Relevant Files (Top 6)\n"
            "- src/a.py\n- None\n- None\n- 7\n- True\n- two\nlines\n"
            "\n"
            "## Relevant Relations (Top 3)\n"
            "- a --imports--> b\n- a --None--> c\n- None --False--> 3\n"
            "\n"
            "## Action Trail (Recent 5)\n"
            "- [edit] s\xc3\xa9\n- [unknown] no kind\n- [None] None\n- [k] \n- [multi] one\ntwo\n");
}

// Checks each step of the fallback, including that an empty FER_QUERY value wins over the default.
TEST(ContextBlock, PrimeQueryFromTheOptionThenTheVariableThenTheDefault) {
  const std::optional<std::string> unset;
  EXPECT_EQ(choose_prime_query("opt", std::string("var")), "opt");
  EXPECT_EQ(choose_prime_query("", std::string("var")), "var");
  EXPECT_EQ(choose_prime_query("", std::string("")), "");  // set but empty still counts
  EXPECT_EQ(choose_prime_query("", unset), "General codebase maintenance task");
}

// Empty inputs still print every heading with a count of 0, and only the action trail gets a
// placeholder line.
TEST(ContextBlock, EmptySectionsKeepTheirHeadings) {
  EXPECT_EQ(format_prime_block("", {}, {}, {}),
            "# Ferrule Active\n\n## Rules\n"
            "- Prefer focused context over full transcript dumps.\n"
            "- Use graph-backed files/edges for impact analysis.\n"
            "- Preserve existing behavior unless request says otherwise.\n"
            "\n## Current Focus\n- Query: \n"
            "\n## Relevant Files (Top 0)\n"
            "\n## Relevant Relations (Top 0)\n"
            "\n## Action Trail (Recent 0)\n- (no actions recorded yet)\n");
  // The plain answer keeps both section titles even when they have no rows.
  EXPECT_EQ(format_retrieve_text("", {}, {}), "Query: \n\nRelevant files:\n\nRelevant relations:\n");
}

// A row without an id, an edge without rel and an edge whose to is null each print None. The
// query's non-ASCII bytes pass through as given.
TEST(ContextBlock, RetrieveAnswerLines) {
  EXPECT_EQ(format_retrieve_text("caf\xc3\xa9", parse_array(R"([{"id": "src/api/orders.ts"}, {"x": 1}])"),
                                 parse_array(R"([{"from": "src/api/orders.ts", "to": "../db/client",
                                                  "rel": "imports"}, {"from": "a", "to": null}])")),
            "Query: caf\xc3\xa9\n\nRelevant files:\n- src/api/orders.ts\n- None\n"
            "\nRelevant relations:\n- src/api/orders.ts --imports--> ../db/client\n- a --None--> None\n");
}

}  // namespace
}  // namespace quorvel::fer
