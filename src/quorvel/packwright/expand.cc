// A structured summary rendered as the lines shown under a relevant file.
// Every list is cut to its limit before entries are skipped, so a skipped
// entry keeps its place and the block stays small whatever the file holds.
#include <algorithm>

#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/values.h"

namespace quorvel::packwright {
namespace {

// Calls count against kMaxCalls after the internal and external lists are joined, so four internal
// calls leave room for only two external ones.
constexpr std::size_t kExpandedFunctions = 8;
constexpr std::size_t kMaxCalls = 6;
constexpr std::size_t kMaxDecorators = 3;
constexpr std::size_t kMaxClasses = 5;
constexpr std::size_t kMaxMethods = 4;
constexpr std::size_t kMaxVariables = 6;
constexpr std::size_t kMaxUsedBy = 3;
constexpr std::size_t kMaxGraphEdges = 6;
constexpr std::size_t kMaxImports = 5;
constexpr std::size_t kMaxImportNames = 4;

// `params`: a list is joined whole (every element text), any other value is
// shown in display form (null as "None"); absent is "".
std::string params_text(const json::Value* v, std::string_view field) {
  // Only an absent `params` gives empty parentheses. A present null is passed to display and shows
  // as "f(None)".
  if (v == nullptr) return "";
  // The list is joined with no limit, so every element is checked as text. ["a: int", "b"] renders
  // the same as the text "a: int, b".
  if (v->is_array()) return join_texts(v->as_array(), v->as_array().size(), field);
  return display(*v);
}

// A value joined into a line alone must already be text.
const std::string& text_alone(const json::Value& v, std::string_view field) {
  // This applies to a variable without used_by and an import without names. When those are
  // present, the same value goes through display instead, so {"name": 5} throws while {"name": 5,
  // "used_by": ["f"]} shows "5 (used by: f)".
  if (!v.is_string()) {
    throw json::TypeError("summary field '" + std::string(field) + "' is not a text");
  }
  return v.as_string();
}

// No parts give "". An empty part still gets its separators, which is how an unnamed class leaves
// ", , " in the Classes line.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The calls of one function: calls_internal then calls_external. Two texts
// read as the characters of their concatenation; one text beside a list or
// an empty value cannot be combined.
json::Array all_calls(const json::Object& fn) {
  // When both are texts they are concatenated and split as one list: "ab" and "c" give "a, b, c".
  const json::Value* in = fn.find("calls_internal");
  const json::Value* ex = fn.find("calls_external");
  const bool in_text = !is_empty(in) && in->is_string();
  const bool ex_text = !is_empty(ex) && ex->is_string();
  if (in_text && ex_text) {
    const json::Value both(in->as_string() + ex->as_string());
    return list_entries(&both, "calls_internal");
  }
  // Exactly one of the two is a text here; the other is a list or empty. This throws even when the
  // other one is absent, so a lone "calls_internal": "ab" is an error.
  if (in_text != ex_text) {
    throw json::TypeError("calls_internal and calls_external cannot be combined: one is a text");
  }
  // Two lists (or absent values) are appended in order with duplicates kept. ["a","b","c","x"] +
  // ["x","e",...] shows "a, b, c, x, x, e" after the limit.
  json::Array calls = list_entries(in, "calls_internal");
  json::Array more = list_entries(ex, "calls_external");
  calls.insert(calls.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  return calls;
}

void add_description(const json::Object& s, std::vector<std::string>& lines) {
  const json::Value* d = s.find("description");
  // An absent description adds no line, but a present null reaches the next check and throws.
  if (d == nullptr) return;
  if (!d->is_string()) throw json::TypeError("summary field 'description' is not a text");
  // The tests show that non-breaking and em spaces also count as blank, so a description of only
  // those adds nothing.
  std::string desc(text::strip(d->as_string()));
  if (desc.empty()) return;
  // Only a final '.' is left alone, so "Why?" becomes "Why?.". Inner newlines are kept, so the
  // description may span several lines.
  if (desc.back() != '.') desc += '.';
  lines.push_back(std::move(desc));
}

void add_functions(const json::Object& s, std::vector<std::string>& lines) {
  const json::Value* fns = s.find("functions");
  if (is_empty(fns) || !fns->is_object()) return;
  // The header is pushed before any entry is checked. A map whose shown names are all empty still
  // yields a bare "Functions:".
  lines.emplace_back("Functions:");
  const auto& items = fns->as_object().items();
  const std::size_t n = std::min(kExpandedFunctions, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [name, entry] = items[i];
    if (name.empty()) continue;
    // Non-map entries throw only within the first eight; the ninth entry is never inspected.
    if (!entry.is_object()) throw json::TypeError("function entry '" + name + "' is not a map");
    const json::Object& fn = entry.as_object();
    // Any non-empty "async" value counts. true gives "async h()", while 0 or an absent key give no
    // prefix.
    std::string sig = is_empty(fn.find("async")) ? "  " : "  async ";
    sig += name + "(" + params_text(fn.find("params"), "params") + ")";
    // An empty return value such as "" is left out. Other kinds show in display form, e.g. 1.5
    // gives "-> 1.5".
    if (const json::Value* ret = fn.find("returns"); !is_empty(ret)) sig += " -> " + display(*ret);
    lines.push_back(std::move(sig));

    std::vector<std::string> details;
    const json::Array calls = all_calls(fn);
    if (!calls.empty()) details.push_back("calls: " + join_texts(calls, kMaxCalls, "calls"));
    if (const json::Value* deco = fn.find("decorators"); !is_empty(deco)) {
      details.push_back("decorators: " +
                        join_texts(list_entries(deco, "decorators"), kMaxDecorators, "decorators"));
    }
    // The detail line appears only when there are calls or decorators. When both exist they share
    // one line split by " | ".
    if (!details.empty()) lines.push_back("    " + join(details, " | "));
  }
}

void add_classes(const json::Object& s, std::vector<std::string>& lines) {
  const json::Value* classes = s.find("classes");
  if (is_empty(classes) || !classes->is_object()) return;
  std::vector<std::string> parts;
  const auto& items = classes->as_object().items();
  const std::size_t n = std::min(kMaxClasses, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [name, entry] = items[i];
    // Unlike functions, an empty class name is not skipped; it produces an empty label.
    if (!entry.is_object()) throw json::TypeError("class entry '" + name + "' is not a map");
    const json::Object& cls = entry.as_object();
    std::string label = name;
    const json::Value* b = cls.find("bases");
    // A bases list is joined whole. An empty list adds no parentheses, so {"bases": []} shows just
    // the name.
    if (b && b->is_array()) {
      const std::string bases = join_texts(b->as_array(), b->as_array().size(), "bases");
      if (!bases.empty()) label += "(" + bases + ")";
    } else if (!is_empty(b)) {
      label += "(" + display(*b) + ")";
    }
    // Methods show only as a non-empty list, cut to four. A text such as "run" is ignored.
    if (const json::Value* m = cls.find("methods"); m && m->is_array() && !m->as_array().empty()) {
      label += " [" + join_texts(m->as_array(), kMaxMethods, "methods") + "]";
    }
    parts.push_back(std::move(label));
  }
  lines.push_back("Classes: " + join(parts, ", "));
}

void add_variables(const json::Object& s, std::vector<std::string>& lines) {
  // An absent list yields no entries, and a text yields its characters ("ab" gives "Vars: a, b").
  // The tests show that a map or boolean throws.
  const json::Array items = list_entries(s.find("variables"), "variables");
  std::vector<std::string> parts;
  const std::size_t n = std::min(kMaxVariables, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& item = items[i];
    // Items that are neither text nor map (numbers, null) are skipped silently but still use one
    // of the six slots.
    if (item.is_string()) {
      parts.push_back(item.as_string());
    } else if (item.is_object()) {
      const json::Value* name = item.get("name");
      // A map without a name is dropped, so [1, {}] produces no Vars line at all.
      if (is_empty(name)) continue;
      const json::Value* used_by = item.get("used_by");
      if (is_empty(used_by)) {
        parts.push_back(text_alone(*name, "name"));
      } else {
        parts.push_back(display(*name) + " (used by: " +
                        join_texts(list_entries(used_by, "used_by"), kMaxUsedBy, "used_by") +
                        ")");
      }
    }
  }
  if (!parts.empty()) lines.push_back("Vars: " + join(parts, ", "));
}

void add_call_graph(const json::Object& s, std::vector<std::string>& lines) {
  const json::Value* g = s.find("internal_graph");
  // Only a list is read; an edge map given directly is ignored without error.
  if (is_empty(g) || !g->is_array()) return;
  std::vector<std::string> parts;
  const json::Array& items = g->as_array();
  const std::size_t n = std::min(kMaxGraphEdges, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Non-map edges and edges missing either end are skipped. Both ends use display form, so
    // {"from": "c", "to": 7} gives "c->7".
    if (!items[i].is_object()) continue;
    const json::Value* from = items[i].get("from");
    const json::Value* to = items[i].get("to");
    if (is_empty(from) || is_empty(to)) continue;
    parts.push_back(display(*from) + "->" + display(*to));
  }
  if (!parts.empty()) lines.push_back("Call graph: " + join(parts, ", "));
}

void add_imports(const json::Object& s, std::vector<std::string>& lines) {
  const json::Value* imps = s.find("imports");
  if (is_empty(imps) || !imps->is_array()) return;
  std::vector<std::string> parts;
  const json::Array& items = imps->as_array();
  const std::size_t n = std::min(kMaxImports, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Text entries such as "sys" are skipped, as are maps without a module.
    if (!items[i].is_object()) continue;
    const json::Value* module = items[i].get("module");
    if (is_empty(module)) continue;
    const json::Value* names = items[i].get("names");
    if (is_empty(names)) {
      parts.push_back(text_alone(*module, "module"));
    } else {
      parts.push_back(display(*module) + "(" +
                      join_texts(list_entries(names, "names"), kMaxImportNames, "names") + ")");
    }
  }
  if (!parts.empty()) lines.push_back("Imports: " + join(parts, ", "));
}

}  // namespace

std::string expand_summary(const json::Value& summary) {
  // Non-maps throw. The early return for an empty map is a shortcut: a map holding only unknown
  // keys also ends up as "".
  if (!summary.is_object()) throw json::TypeError("summary must be a map");
  const json::Object& s = summary.as_object();
  if (s.empty()) return "";
  std::vector<std::string> lines;
  // The section order is fixed. Lines are joined with '\n' and there is no trailing newline.
  add_description(s, lines);
  add_functions(s, lines);
  add_classes(s, lines);
  add_variables(s, lines);
  add_call_graph(s, lines);
  add_imports(s, lines);
  return join(lines, "\n");
}

}  // namespace quorvel::packwright
