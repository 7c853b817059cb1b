// Value rules shared by the checks, the score and the reports.
#include "quorvel/audit/values.h"

#include <cmath>
#include <limits>

#include "quorvel/common/display.h"
#include "quorvel/common/graph_lists.h"

namespace quorvel::audit {

bool truthy(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return false;
    case json::Kind::Bool: return v.as_bool();
    case json::Kind::Int: return v.as_int() != 0;
    case json::Kind::Float: return v.as_double() != 0.0;
    case json::Kind::String: return !v.as_string().empty();
    case json::Kind::Array: return !v.as_array().empty();
    case json::Kind::Object: return !v.as_object().empty();
  }
  // Reached only if kind() yields a value outside the seven cases above.
  return false;
}

const json::Array& list_or_empty(const json::Object& r, std::string_view key) {
  // A function-local static, so the returned reference stays valid after the call.
  static const json::Array empty;
  const json::Value* v = r.find(key);
  if (v == nullptr) return empty;
  if (!v->is_array()) throw AuditError("'" + std::string(key) + "' is not a list");
  return v->as_array();
}

const json::Array& list_of_maps(const json::Value& map, std::string_view key) {
  static const json::Array empty;
  // The container itself must also be a map; otherwise the error reads "graph is not a map".
  const json::Value* v = as_map(map, "graph").find(key);
  if (v == nullptr) return empty;
  switch (graph_lists::list_of_maps_fault(*v)) {
    case graph_lists::ListFault::kNotList:
      throw AuditError("'" + std::string(key) + "' is not a list");
    case graph_lists::ListFault::kEntryNotMap:
      throw AuditError("an entry of '" + std::string(key) + "' is not a map");
    case graph_lists::ListFault::kNone:
      break;
  }
  return v->as_array();
}

const json::Object& as_map(const json::Value& v, std::string_view what) {
  if (!v.is_object()) throw AuditError(std::string(what) + " is not a map");
  return v.as_object();
}

bool member_is(const json::Object& m, std::string_view key, std::string_view s) {
  const json::Value* v = m.find(key);
  return v != nullptr && v->is_string() && v->as_string() == s;
}

// Returns a copy. A stored null is returned as null; only absence yields the fallback.
json::Value member_or(const json::Object& m, std::string_view key, json::Value fallback) {
  if (const json::Value* v = m.find(key)) return *v;
  return fallback;
}

std::string_view text_member(const json::Object& m, std::string_view key, std::string_view fallback,
                             std::string_view what) {
  const json::Value* v = m.find(key);
  // Only absence yields the fallback; a present null is not a string and throws.
  if (v == nullptr) return fallback;
  if (!v->is_string()) throw AuditError(std::string(what) + " '" + std::string(key) + "' is not text");
  return v->as_string();
}

const json::Value& required(const json::Object& m, std::string_view key) {
  const json::Value* v = m.find(key);
  if (v == nullptr) throw AuditError("missing key '" + std::string(key) + "'");
  return *v;
}

Num line_number(const json::Value* v, std::string_view what) {
  Num n;
  // Absent and falsy values give integer 0 before the kind is checked, so "" or {} become 0 and
  // never raise an error.
  if (v == nullptr || !truthy(*v)) return n;
  switch (v->kind()) {
    // Only true arrives here, since false is falsy, and it counts as 1.
    case json::Kind::Bool: n.i = 1; return n;
    case json::Kind::Int: n.i = v->as_int(); return n;
    case json::Kind::Float: n.is_float = true; n.d = v->as_double(); return n;
    default: throw AuditError("'" + std::string(what) + "' is not a number");
  }
}

Num subtract(Num a, Num b) {
  Num r;
  // Any float operand makes the result float. Two integers stay exact in Wide: 9007199254740993 -
  // 1 is not rounded as a double would be.
  if (a.is_float || b.is_float) {
    r.is_float = true;
    r.d = a.as_double() - b.as_double();
  } else {
    r.i = a.i - b.i;
  }
  return r;
}

Num multiply(Num a, Num b) {
  Num r;
  // Two 64-bit factors fit in Wide exactly. For example, 2^62 * 4 = 2^64 is held in full, and only
  // value() clamps it to the int64 maximum.
  if (a.is_float || b.is_float) {
    r.is_float = true;
    r.d = a.as_double() * b.as_double();
  } else {
    r.i = a.i * b.i;
  }
  return r;
}

json::Value saturated(Wide i) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  return json::Value(std::int64_t(i < lo ? lo : i > hi ? hi : i));
}

namespace {

// An integer against a float, exactly: <0, 0 or >0.
int compare_wide_float(Wide i, double d) {
  // A NaN orders as equal, matching the both-float branch, where every comparison with NaN is
  // false.
  if (std::isnan(d)) return 0;
  // Every Wide lies in [-2^127, 2^127); a float outside it decides at once.
  constexpr double bound = 0x1p127;
  if (d >= bound) return -1;
  if (d < -bound) return 1;
  const Wide whole = Wide(d);  // toward zero; exact, as |d| < 2^127
  if (i != whole) return i < whole ? -1 : 1;
  const double rest = d - double(whole);  // exact: the fraction of d
  // When the whole parts are equal, the fraction decides. With i = 3 and d = 3.5, rest is 0.5, so
  // -1; with i = -3 and d = -3.5, rest is -0.5, so 1.
  return rest > 0 ? -1 : rest < 0 ? 1 : 0;
}

}  // namespace

int compare(bool a_float, Wide ai, double ad, bool b_float, Wide bi, double bd) {
  if (!a_float && !b_float) return ai < bi ? -1 : ai > bi ? 1 : 0;
  if (a_float && b_float) return ad < bd ? -1 : ad > bd ? 1 : 0;
  if (!a_float) return compare_wide_float(ai, bd);
  // compare_wide_float puts the integer first, so its sign is flipped when the float is on the
  // left.
  return -compare_wide_float(bi, ad);
}

std::string plain_text(const json::Value& v) {
  // Escaped shows control characters inside quoted nested texts as \xNN; a top-level string is
  // returned unchanged.
  return display::display(v, display::Controls::Escaped);
}

}  // namespace quorvel::audit
