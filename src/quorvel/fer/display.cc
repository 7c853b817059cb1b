// fer's display forms: the shared display rule, a missing key as "None".
#include "quorvel/fer/display.h"

#include "quorvel/common/display.h"

namespace quorvel::fer {

std::string display(const json::Value* v) {
  if (v == nullptr) return "None";
  return display::display(*v, display::Controls::Raw);
}

std::string display_member(const json::Value& obj, const char* key) {
  return display(obj.get(key));
}

}  // namespace quorvel::fer
