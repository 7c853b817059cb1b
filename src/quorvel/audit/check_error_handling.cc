// Missing-error-handling check: symbols whose body calls out over the
// network or RPC and holds none of try/catch/except/rescue. Lines are the
// symbol's 1-based, inclusive range, cut at the end of the file.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/patterns.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

namespace {

constexpr std::size_t kMaxFindings = 25;

// A file's text and its lines (views into the text), read once per call.
struct SourceLines {
  std::string text;
  std::vector<std::string_view> lines;
};

// A line number as given: none when missing (absent, null, 0, other empty
// values); anything but a whole number is malformed.
std::optional<std::int64_t> line_of(const json::Object& node, std::string_view key) {
  const json::Value* v = node.find(key);
  if (v == nullptr || !truthy(*v)) return std::nullopt;
  if (v->is_bool()) return 1;
  if (!v->is_int()) throw AuditError("'" + std::string(key) + "' is not a whole number");
  return v->as_int();
}

// A slice index: negative counts from the end, then clamped to [0, n].
// Wide, so that the stored lines' arithmetic never wraps.
std::int64_t slice_index(Wide i, std::int64_t n) {
  if (i < 0) i = std::max<Wide>(i + n, 0);
  return std::int64_t(std::min<Wide>(i, n));
}

}  // namespace

json::Array check_missing_error_handling(const json::Value& graph, const fs::path& root) {
  const ProjectFiles files(root);
  std::unordered_map<std::string, SourceLines> cache;
  json::Array found;
  for (const json::Value& n : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = n.as_object();
    if (!member_is(node, keys::kKind, "symbol")) continue;
    const std::string_view file = text_member(node, keys::kFile, "", "symbol");
    if (!is_code_file(file)) continue;
    auto it = cache.find(std::string(file));
    if (it == cache.end()) {
      it = cache.emplace(std::string(file), SourceLines{files.read(file), {}}).first;
      it->second.lines = text::splitlines(it->second.text);
    }
    const std::vector<std::string_view>& lines = it->second.lines;
    const std::int64_t count = std::int64_t(lines.size());
    // s + 1 is the stored start again, so the finding's line fits 64 bits.
    const Wide s = Wide(line_of(node, keys::kLineStart).value_or(1)) - 1;
    const std::optional<std::int64_t> end = line_of(node, keys::kLineEnd);
    const Wide e = std::min<Wide>(end ? Wide(*end) : s + 1, count);
    const std::int64_t from = slice_index(s, count);
    const std::int64_t to = slice_index(e, count);
    std::string body;
    for (std::int64_t i = from; i < to; ++i) {
      if (i > from) body += '\n';
      body += lines[std::size_t(i)];
    }
    if (EXTERNAL_RE.contains(body) && !ERR_RE.contains(body)) {
      found.push_back(json::Object{{"file", std::string(file)},
                                   {"symbol", member_or(node, keys::kName, "")},
                                   {"line", std::int64_t(s + 1)}});
    }
    if (found.size() == kMaxFindings) break;
  }
  return found;
}

}  // namespace quorvel::audit
