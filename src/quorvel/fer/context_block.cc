// Hook context block and retrieve answer formatting.
#include "quorvel/fer/context_block.h"

#include "quorvel/common/graph_keys.h"
#include "quorvel/fer/display.h"

namespace quorvel::fer {

// An empty option falls through. A set variable wins even when it is empty, so the default text
// appears only when FER_QUERY is unset.
std::string choose_prime_query(const std::string& option_query,
                               const std::optional<std::string>& query_variable) {
  if (!option_query.empty()) return option_query;
  if (query_variable) return *query_variable;
  return "General codebase maintenance task";
}

// Each member goes through display_member, so a missing or null member shows as None and false
// shows as False.
std::string format_edge_line(const json::Value& edge) {
  return "- " + display_member(edge, keys::kFrom) + " --" + display_member(edge, keys::kRel) + "--> " +
         display_member(edge, keys::kTo) + "\n";
}

std::string format_prime_block(const std::string& query, const json::Array& files,
                               const json::Array& edges, const json::Array& actions) {
  std::string out =
      "# Ferrule Active\n"
      "\n"
      "## Rules\n"
      "- Prefer focused context over full transcript dumps.\n"
      "- Use graph-backed files/edges for impact analysis.\n"
      "- Preserve existing behavior unless request says otherwise.\n"
      "\n"
      "## Current Focus\n";
  // The query is inserted as written; a newline in it is not escaped.
  out += "- Query: " + query + "\n\n";
  // The number shown is the count of rows passed in, not the requested limit.
  out += "## Relevant Files (Top " + std::to_string(files.size()) + ")\n";
  for (const auto& f : files) out += "- " + display_member(f, keys::kId) + "\n";
  out += "\n## Relevant Relations (Top " + std::to_string(edges.size()) + ")\n";
  for (const auto& e : edges) out += format_edge_line(e);
  out += "\n## Action Trail (Recent " + std::to_string(actions.size()) + ")\n";
  // Only the action section gets a placeholder line when empty. The file and relation sections
  // keep just their headings.
  if (actions.empty()) out += "- (no actions recorded yet)\n";
  for (const auto& a : actions) {
    // get yields null for a missing member. A missing kind prints "unknown" and a missing summary
    // prints nothing, while a member present as null goes through display and prints None.
    const json::Value* kind = a.get("kind");
    const json::Value* summary = a.get("summary");
    out += "- [" + (kind ? display(kind) : std::string("unknown")) + "] " +
           (summary ? display(summary) : std::string()) + "\n";
  }
  return out;
}

std::string format_retrieve_text(const std::string& query, const json::Array& files,
                                 const json::Array& edges) {
  // Lists the same rows as the prime block, but without counts or placeholders.
  std::string out = "Query: " + query + "\n\nRelevant files:\n";
  for (const auto& f : files) out += "- " + display_member(f, keys::kId) + "\n";
  out += "\nRelevant relations:\n";
  for (const auto& e : edges) out += format_edge_line(e);
  return out;
}

}  // namespace quorvel::fer
