// The display form of a loosely typed JSON value, as the programs' text
// outputs show one value in a line: text unchanged, null "None", true and
// false "True" and "False", integers in decimal, other numbers in their
// shortest round-trip form (non-finite ones "nan", "inf", "-inf"), and
// lists and maps in their literal form ("['a', 1]", "{'k': None}"), texts
// inside them quoted.
#pragma once

#include <string>

#include "quorvel/common/json.h"

namespace quorvel::display {

// How a quoted text inside a list or map shows the characters that are
// not quote, backslash, line feed, carriage return or tab (those four are
// always escaped).
enum class Controls {
  Raw,      // every other byte as it stands (fer and the packer)
  Escaped,  // other control characters (C0, DEL, C1) as \xNN (the auditor)
};

std::string display(const json::Value& v, Controls controls);

}  // namespace quorvel::display
