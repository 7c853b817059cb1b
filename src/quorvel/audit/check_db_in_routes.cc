// Database-in-routes check: database calls written directly into files
// whose path marks them as routes, controllers, handlers, views or API.
#include <algorithm>
#include <string>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/patterns.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

namespace {
// At most this many files are returned, taken after sorting.
constexpr std::size_t kMaxHits = 10;
// At most this many matching line numbers are listed per file.
constexpr std::size_t kListedLines = 5;
// At most this many distinct match texts are kept per file, in the order first met.
constexpr std::size_t kListedPatterns = 3;
}  // namespace

json::Array check_db_in_routes(const json::Value& graph, const fs::path& root) {
  const ProjectFiles files(root);
  // Keeps each file's match count beside its report, so the sort compares the plain count.
  struct Hit {
    json::Object hit;
    std::int64_t count;
  };
  std::vector<Hit> hits;
  for (const json::Value& n : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "file")) continue;
    const std::string_view id = file_id_text(required(node, keys::kId));
    // The path must match the route pattern and also pass the code-file test.
    if (!ROUTE_RE.contains(id) || !is_code_file(id)) continue;
    const std::string text = files.read(id);
    std::int64_t count = 0;
    std::vector<std::string> patterns;
    // Over the whole text, so a call split across a line break counts once.
    for (const regex::Match& m : DB_RE.finditer(text)) {
      ++count;
      const std::string_view t = m.group();
      if (patterns.size() < kListedPatterns && std::find(patterns.begin(), patterns.end(), t) == patterns.end())
        patterns.emplace_back(t);
    }
    // A file without a match adds nothing.
    if (count == 0) continue;
    json::Array lines;
    std::int64_t number = 0;
    // A second pass tests each line on its own, so a match spanning a line break adds to count but
    // to no line number.
    for (std::string_view line : text::splitlines(text)) {
      ++number;
      if (DB_RE.contains(line)) {
        lines.emplace_back(number);
        if (lines.size() == kListedLines) break;
      }
    }
    json::Array listed(patterns.begin(), patterns.end());
    hits.push_back({json::Object{{"file", std::string(id)},
                                 {"count", count},
                                 {"lines", std::move(lines)},
                                 {"patterns", std::move(listed)}},
                    count});
  }
  // Most matches first; the sort is stable, so ties keep graph order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.count > b.count; });
  json::Array out;
  // Only the first ten after sorting are kept.
  for (std::size_t i = 0; i < hits.size() && i < kMaxHits; ++i) out.emplace_back(std::move(hits[i].hit));
  return out;
}

}  // namespace quorvel::audit
