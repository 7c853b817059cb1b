// Relations, keywords and summaries. Placeholder: nothing is extracted yet.
#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {

std::vector<Edge> parse_relations(const std::filesystem::path&, std::string_view,
                                  const std::filesystem::path&) {
  return {};
}
std::vector<Edge> parse_relations_with_id(const std::string&, std::string_view, std::string_view) {
  return {};
}
std::vector<std::string> extract_keywords(std::string_view, std::string_view) { return {}; }
std::string make_summary(std::string_view, std::string_view, std::string_view) { return {}; }

}  // namespace quorvel::scanweave
