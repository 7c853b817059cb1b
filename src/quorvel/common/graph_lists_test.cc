// The list-of-maps test the graph readers share.
#include "quorvel/common/graph_lists.h"

#include <gtest/gtest.h>

namespace quorvel::graph_lists {
namespace {

TEST(GraphLists, NamesTheFirstFaultOfAMember) {
  struct Case {
    const char* json;
    ListFault fault;
  };
  const Case cases[] = {
      {"[]", ListFault::kNone},
      {"[{}, {\"id\": \"a\"}]", ListFault::kNone},
      {"null", ListFault::kNotList},
      {"{\"id\": \"a\"}", ListFault::kNotList},  // a map is no list of its keys
      {"\"ab\"", ListFault::kNotList},
      {"[{}, 1]", ListFault::kEntryNotMap},
      {"[[], {}]", ListFault::kEntryNotMap},
      {"[null]", ListFault::kEntryNotMap},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_of_maps_fault(json::parse(c.json)), c.fault) << c.json;
  }
}

}  // namespace
}  // namespace quorvel::graph_lists
