// The list-of-maps test shared by the graph readers.
#include "quorvel/common/graph_lists.h"

namespace quorvel::graph_lists {

ListFault list_of_maps_fault(const json::Value& member) {
  if (!member.is_array()) return ListFault::kNotList;
  for (const json::Value& entry : member.as_array()) {
    if (!entry.is_object()) return ListFault::kEntryNotMap;
  }
  return ListFault::kNone;
}

}  // namespace quorvel::graph_lists
