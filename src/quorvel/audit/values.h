// How the auditor reads loosely typed graph values: truth values, number
// coercion for line arithmetic, plain-text rendering for reports, and the
// accessors that turn malformed graph content into one error type.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::audit {

// Malformed graph content (or a finding missing a key a consumer needs):
// nothing in the auditor catches it, so the run ends with status 1.
struct AuditError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// true, a non-zero number, a non-empty string, list or map.
bool truthy(const json::Value& v);

// The map's list under `key`: an empty list when absent; when present it
// must be a list of maps, else AuditError.
const json::Array& list_of_maps(const json::Value& map, std::string_view key);

// The report's list under `key`: an empty list when absent, AuditError
// when present but not a list.
const json::Array& list_or_empty(const json::Object& r, std::string_view key);

// `v` must be a map (a graph node, a finding); AuditError otherwise.
const json::Object& as_map(const json::Value& v, std::string_view what);

// True when the member `key` is present and is exactly the string `s`.
bool member_is(const json::Object& m, std::string_view key, std::string_view s);

// The member's value when present (null stays null), else `fallback`.
json::Value member_or(const json::Object& m, std::string_view key, json::Value fallback);

// The member as text: `fallback` when absent; AuditError when present but
// not a string (null included). `what` names the value in the error.
std::string_view text_member(const json::Object& m, std::string_view key, std::string_view fallback,
                             std::string_view what);

// The required member `key`; AuditError naming it when absent.
const json::Value& required(const json::Object& m, std::string_view key);

// Integer arithmetic on stored numbers: 128 bits hold every sum,
// difference and product of two 64-bit values exactly, so nothing wraps.
using Wide = __int128;

// A wide integer as a JSON value: a JSON integer holds 64 bits, so a
// result beyond them saturates at the nearest bound.
json::Value saturated(Wide i);

// Orders two numbers exactly, integers against floats too (no rounding of
// a large integer to a double): <0, 0 or >0. A NaN compares equal to all.
int compare(bool a_float, Wide ai, double ad, bool b_float, Wide bi, double bd);

// A number as line arithmetic sees it: falsy values (absent, null, false,
// 0, "", [], {}) are 0, true is 1, ints and floats stay what they are; a
// non-empty text, list or map is an AuditError. Integers are held wide, so
// a difference of two stored lines is the mathematical one.
struct Num {
  bool is_float = false;
  Wide i = 0;
  double d = 0;
  double as_double() const { return is_float ? d : double(i); }
  json::Value value() const { return is_float ? json::Value(d) : saturated(i); }
};
Num line_number(const json::Value* v, std::string_view what);
Num subtract(Num a, Num b);
Num multiply(Num a, Num b);
inline int compare(const Num& a, const Num& b) { return compare(a.is_float, a.i, a.d, b.is_float, b.i, b.d); }

// The plain text form of a value as the reports show it: a string as is,
// integers in decimal, floats in their shortest round-trip form ("41.0"),
// True/False, None, and lists and maps in their literal form ("['a', 'b']").
std::string plain_text(const json::Value& v);

}  // namespace quorvel::audit
