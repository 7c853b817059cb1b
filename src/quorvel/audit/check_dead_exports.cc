// Dead-export check: exported symbols of code files that no import or
// reference edge names. A "contains" edge is not a use: every symbol has
// one from its own file, so counting it would hide every dead export.
#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"

namespace quorvel::audit {

namespace {

// Edge targets as a set with JSON-scalar equality: texts compare as texts;
// numbers and booleans compare by value (1, 1.0 and true are one member).
class TargetSet {
 public:
  void add(const json::Value& v) {
    switch (v.kind()) {
      case json::Kind::String: texts_.insert(v.as_string()); return;
      case json::Kind::Null: has_null_ = true; return;
      case json::Kind::Array:
      case json::Kind::Object: throw AuditError("an edge target is a list or a map");
      default: numbers_.insert(v.as_double());
    }
  }
  bool contains(const json::Value& v) const {
    switch (v.kind()) {
      case json::Kind::String: return texts_.count(v.as_string()) != 0;
      case json::Kind::Null: return has_null_;
      case json::Kind::Array:
      case json::Kind::Object: throw AuditError("a symbol id is a list or a map");
      default: return numbers_.count(v.as_double()) != 0;
    }
  }

 private:
  std::unordered_set<std::string> texts_;
  std::set<double> numbers_;
  bool has_null_ = false;
};

}  // namespace

json::Array check_dead_exports(const json::Value& graph) {
  const json::Array& nodes = list_of_maps(graph, keys::kNodes);
  const json::Array& edges = list_of_maps(graph, keys::kEdges);
  TargetSet used;
  for (const json::Value& e : edges) {
    const json::Object& edge = e.as_object();
    if (member_is(edge, keys::kRel, "imports") || member_is(edge, keys::kRel, "references")) {
      const json::Value* to = edge.find(keys::kTo);
      used.add(to != nullptr ? *to : json::Value(""));
    }
  }
  json::Array found;
  for (const json::Value& n : nodes) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "symbol")) continue;
    const json::Value* exported = node.find(keys::kExported);
    if (exported == nullptr || !truthy(*exported)) continue;
    if (used.contains(required(node, keys::kId))) continue;
    const std::string_view file = text_member(node, keys::kFile, "", "symbol");
    if (!is_code_file(file)) continue;
    found.push_back(json::Object{{"file", std::string(file)},
                                 {"symbol", member_or(node, keys::kName, "")},
                                 {"line", member_or(node, keys::kLineStart, 0)},
                                 {"type", member_or(node, keys::kSymbolType, "")}});
  }
  std::stable_sort(found.begin(), found.end(), [](const json::Value& a, const json::Value& b) {
    return a.as_object().at("file").as_string() < b.as_object().at("file").as_string();
  });
  if (found.size() > 50) found.resize(50);
  return found;
}

}  // namespace quorvel::audit
