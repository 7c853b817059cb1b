// TODO check: the first TODO/FIXME/HACK/XXX marker of each line of every
// code file, with the text from the marker to the end of the line.
#include <string>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/patterns.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

namespace {
constexpr std::size_t kMaxTodos = 40;
constexpr std::size_t kTextPoints = 90;
}  // namespace

json::Array check_todos(const json::Value& graph, const fs::path& root) {
  const ProjectFiles files(root);
  json::Array found;
  for (const json::Value& n : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "file")) continue;
    const std::string_view id = file_id_text(required(node, keys::kId));
    if (!is_code_file(id)) continue;
    // Every code file is still read once the list is full (a failing
    // existence test ends the run wherever it happens), but nothing past
    // the fortieth item is collected: a graph may list one file of
    // thousands of markers thousands of times.
    const std::string text = files.read(id);
    if (found.size() >= kMaxTodos) continue;
    // Most files hold no marker word at all: one search, no line split.
    if (!kTodoWordRe.contains(text)) continue;
    std::int64_t number = 0;
    for (std::string_view line : text::splitlines(text)) {
      ++number;
      const auto m = TODO_RE.search(line);
      if (!m) continue;
      // Cut by code points, then strip the Unicode whitespace set.
      const std::string_view shown = text::strip(text::cp_prefix(m->group(), kTextPoints));
      found.push_back(json::Object{{"file", std::string(id)}, {"line", number}, {"text", std::string(shown)}});
      if (found.size() == kMaxTodos) break;
    }
  }
  return found;
}

}  // namespace quorvel::audit
