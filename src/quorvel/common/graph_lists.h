// The shape test that graph readers share for the graph's list members
// ("nodes", "edges"). Each reader decides what an absent or null member
// means and words its own error; this only says what is wrong.
#pragma once

#include "quorvel/common/json.h"

namespace quorvel::graph_lists {

enum class ListFault {
  kNone,         // a list whose every entry is a map (an empty list too)
  kNotList,      // not a list at all
  kEntryNotMap,  // a list with an entry that is not a map
};

// The first way `member` falls short of a list of maps: the kind of the
// member itself before any entry. Never throws.
ListFault list_of_maps_fault(const json::Value& member);

}  // namespace quorvel::graph_lists
