// Reading rules for the loosely typed JSON the packer is given.
#include "quorvel/packwright/values.h"

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"
#include "quorvel/fer/display.h"

namespace quorvel::packwright {

bool is_empty(const json::Value* v) {
  if (v == nullptr) return true;
  switch (v->kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return !v->as_bool();
    case json::Kind::Int: return v->as_int() == 0;
    case json::Kind::Float: return v->as_double() == 0.0;  // NaN is not empty
    case json::Kind::String: return v->as_string().empty();
    case json::Kind::Array: return v->as_array().empty();
    case json::Kind::Object: return v->as_object().empty();
  }
  // Reached only if kind() returns a value outside the seven kinds listed in the switch.
  return false;
}

std::string display(const json::Value& v) { return fer::display(&v); }

json::Array list_entries(const json::Value* v, std::string_view field) {
  // is_empty takes nullptr as empty, so v is never null past this line; false and 0 give no
  // entries as well.
  if (is_empty(v)) return {};
  if (v->is_array()) return v->as_array();
  if (v->is_string()) {
    json::Array chars;
    const std::string& s = v->as_string();
    std::size_t pos = 0;
    // Steps by code point, not by byte: next_cp moves pos past one whole character, so a two-byte
    // "é" becomes a single entry.
    while (pos < s.size()) {
      const std::size_t from = pos;
      text::next_cp(s, pos);
      chars.emplace_back(std::string_view(s).substr(from, pos - from));
    }
    return chars;
  }
  // Only a map, a non-zero number or true gets here, since every empty value, list and text has
  // returned above.
  throw json::TypeError("summary field '" + std::string(field) + "' is a " +
                        (v->is_object() ? "map" : "number or true") + ", not a list");
}

std::string join_texts(const json::Array& items, std::size_t limit, std::string_view field) {
  std::string out;
  // Only the first `limit` items are checked and joined, so a non-text item past the limit throws
  // nothing, and a limit of 0 gives an empty text.
  const std::size_t n = std::min(limit, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!items[i].is_string()) {
      throw json::TypeError("summary field '" + std::string(field) + "' holds " +
                            display(items[i]) + ", not a text");
    }
    if (i) out += ", ";
    out += items[i].as_string();
  }
  return out;
}

const json::Value& summary_for(const json::Value& summaries, const std::string& base_file) {
  // Static, so the reference returned for an absent or null entry stays valid after the call.
  static const json::Value empty_map{json::Object{}};
  const json::Value* s = member(summaries, base_file);
  // A null entry written by an outside tool means "nothing known", as an
  // absent one does; it must not fail the whole pack.
  if (s == nullptr || s->is_null()) return empty_map;
  if (!s->is_object()) {
    throw json::TypeError("the structured summary of '" + base_file + "' is not a map");
  }
  return *s;
}

const json::Array& graph_nodes(const json::Value& graph) {
  // A static empty list lets the function return a reference in every case, like summary_for.
  static const json::Array none;
  const json::Value* nodes = member(graph, keys::kNodes);
  if (is_empty(nodes)) return none;
  if (!nodes->is_array()) throw json::TypeError("the graph's \"nodes\" is not a list");
  return nodes->as_array();
}

// Only the first "::" counts: "a.py::C::f" gives "a.py", and an id without one comes back whole.
std::string base_file_of(std::string_view id) {
  const std::size_t p = id.find("::");
  return std::string(p == std::string_view::npos ? id : id.substr(0, p));
}

}  // namespace quorvel::packwright
