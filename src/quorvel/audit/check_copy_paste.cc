// Copy-paste check: sizeable code symbols grouped by body hash; groups of
// two or more, largest copies x lines first.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace {

// At most twelve groups are returned, the ones with the largest products after sorting.
constexpr std::size_t kMaxGroups = 12;
// At most five symbols are listed per group, while "copies" still counts every member.
constexpr std::size_t kListedSymbols = 5;

// A body hash as a map key: texts as texts, numbers by value.
std::string hash_key(const json::Value& v) {
  // The "s" and "n" prefixes keep the text "1" and the number 1 in different groups; numbers go
  // through their double value, so 1 and 1.0 share a key.
  switch (v.kind()) {
    case json::Kind::String: return "s" + v.as_string();
    case json::Kind::Array:
    case json::Kind::Object: throw AuditError("a body hash is a list or a map");
    default: return "n" + json::format_float(v.as_double());
  }
}

// `node` points into the graph argument, so each member is valid only while that graph lives.
struct Member {
  const json::Object* node;
  std::string_view file;
  Num span;
};

}  // namespace

json::Array check_copy_paste(const json::Value& graph) {
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::vector<Member>> groups;  // in the order hashes are first met
  for (const json::Value& n : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "symbol")) continue;
    const json::Value* hash = node.find(keys::kBodyHash);
    // The span is computed before the hash test, so any error `line_number` raises for a symbol's
    // lines is raised even when the symbol has no hash.
    const Num span = subtract(line_number(node.find(keys::kLineEnd), keys::kLineEnd),
                              line_number(node.find(keys::kLineStart), keys::kLineStart));
    if (hash == nullptr || !truthy(*hash)) continue;
    if (span.as_double() < 10) continue;
    const std::string_view file = text_member(node, keys::kFile, "", "symbol");
    if (!is_code_file(file)) continue;
    // A new hash gets the next group index, so groups stay in the order their hashes are first
    // met.
    auto [it, fresh] = group_of.emplace(hash_key(*hash), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back({&node, file, span});
  }
  struct Dup {
    json::Object group;
    Num product;  // exact: a double would tie products that differ
  };
  std::vector<Dup> dups;
  for (const auto& members : groups) {
    if (members.size() < 2) continue;
    json::Array symbols;
    for (std::size_t i = 0; i < members.size() && i < kListedSymbols; ++i) {
      const json::Object& node = *members[i].node;
      symbols.push_back(json::Object{{"file", std::string(members[i].file)},
                                     {"name", member_or(node, keys::kName, "")},
                                     {"line", member_or(node, keys::kLineStart, 0)}});
    }
    // The reported line count is the first member's span; other members' spans are not compared.
    const Num lines = members.front().span;
    dups.push_back({json::Object{{"copies", json::Value(members.size())},
                                 {"lines", lines.value()},
                                 {"symbols", std::move(symbols)}},
                    multiply(Num{false, Wide(members.size()), 0}, lines)});
  }
  // A stable sort keeps groups with equal products in first-met order.
  std::stable_sort(dups.begin(), dups.end(),
                   [](const Dup& a, const Dup& b) { return compare(a.product, b.product) > 0; });
  json::Array out;
  for (std::size_t i = 0; i < dups.size() && i < kMaxGroups; ++i) out.emplace_back(std::move(dups[i].group));
  return out;
}

}  // namespace quorvel::audit
