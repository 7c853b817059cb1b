// How the packer reads loosely typed JSON written by outside tools: which
// values count as empty, how a single value is written into a line, and the
// list rules of the summary fields. Internal to packwright.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::packwright {

// Null (or absent: nullptr), false, zero, "", [] and {} are empty.
bool is_empty(const json::Value* v);
inline bool is_empty(const json::Value& v) { return is_empty(&v); }

// The display form: text unchanged, null "None", booleans "True"/"False",
// numbers in decimal or shortest float form, lists and maps bracketed.
std::string display(const json::Value& v);

// Member `key` of `obj` or nullptr (also when `obj` is not an object).
inline const json::Value* member(const json::Value& obj, std::string_view key) {
  return obj.get(key);
}

// The entries of a summary list field by the list rules: absent or empty
// gives none; a list its elements; a non-empty text its characters; a map, a
// non-zero number or true throws json::TypeError naming `field`.
json::Array list_entries(const json::Value* v, std::string_view field);

// Joins `items` with ", "; each must be text (json::TypeError naming
// `field` otherwise).
std::string join_texts(const json::Array& items, std::size_t limit, std::string_view field);

// A structured summary as looked up for a base file: absent and null give an
// empty object; any other non-object throws json::TypeError.
const json::Value& summary_for(const json::Value& summaries, const std::string& base_file);

// The graph's "nodes" list: absent or empty gives an empty list; another
// kind throws json::TypeError. Elements are not checked here.
const json::Array& graph_nodes(const json::Value& graph);

// The text before the first "::" of an id, or the whole id.
std::string base_file_of(std::string_view id);

}  // namespace quorvel::packwright
