// Test-coverage check: a code file counts as tested when some test file's
// cleaned, lower-cased stem equals its own lower-cased stem, wherever the
// two lie in the tree. Only the first 20 untested files are measured.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/patterns.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

namespace {

// The final component without its suffix.
std::string_view stem_of(std::string_view id) {
  const std::string_view name = paths::final_component(id);
  return name.substr(0, name.size() - paths::name_suffix(name).size());
}

// "Button.test" -> "button", "test_utils" -> "utils"; the trailing marker
// goes first, so "widget_test" with a second marker keeps the first one.
std::string cleaned_test_stem(std::string_view stem) {
  static const regex::Regex trailing(R"((?:\.test|\.spec|_test|_spec)$)", regex::IGNORECASE);
  static const regex::Regex leading(R"(^(?:test_|spec_))", regex::IGNORECASE);
  return text::to_lower(leading.sub("", trailing.sub("", stem, 1), 1));
}

bool always_tested(const std::string& lower_stem) {
  return lower_stem == "index" || lower_stem == "main" || lower_stem == "init" || lower_stem == "app";
}

}  // namespace

json::Object check_test_coverage(const json::Value& graph, const fs::path& root) {
  std::vector<std::string_view> code_files;
  std::unordered_set<std::string> tested;
  for (const json::Value& n : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "file")) continue;
    const std::string_view id = file_id_text(required(node, keys::kId));
    if (TEST_PAT.contains(id)) {
      tested.insert(cleaned_test_stem(stem_of(id)));
    } else if (is_code_file(id)) {
      code_files.push_back(id);
    }
  }
  std::vector<std::string_view> untested;
  for (std::string_view id : code_files) {
    const std::string stem = text::to_lower(stem_of(id));
    if (!tested.count(stem) && !always_tested(stem)) untested.push_back(id);
  }
  const std::int64_t total = std::int64_t(code_files.size());
  const std::int64_t covered = total - std::int64_t(untested.size());
  // Ties round to even (12.5 -> 12) under the default rounding mode.
  const std::int64_t pct =
      total == 0 ? 100 : std::int64_t(std::nearbyint(double(covered) / double(total) * 100.0));

  const ProjectFiles files(root);
  std::vector<std::pair<std::string_view, std::int64_t>> sized;
  for (std::size_t i = 0; i < untested.size() && i < 20; ++i)
    sized.emplace_back(untested[i], files.size(untested[i]));
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  json::Array listed;
  for (std::size_t i = 0; i < sized.size() && i < 15; ++i) listed.emplace_back(sized[i].first);
  return json::Object{{"total_code_files", total},
                      {"tested_files", covered},
                      {"coverage_pct", pct},
                      {"untested", std::move(listed)}};
}

}  // namespace quorvel::audit
