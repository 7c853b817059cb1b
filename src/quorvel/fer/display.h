// Plain display forms of JSON values in fer's text outputs: a missing key or
// null shows as "None", booleans as "True"/"False", numbers in decimal, text
// unchanged, and lists/maps in a bracketed form.
#pragma once

#include <string>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// `v` may be nullptr (a missing key).
std::string display(const json::Value* v);

// Member `key` of `obj` displayed; an absent key or a non-object shows "None".
std::string display_member(const json::Value& obj, const char* key);

}  // namespace quorvel::fer
