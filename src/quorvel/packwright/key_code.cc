// The Key Code section: fenced excerpts of up to three functions of each of
// the first four chosen files, inside a code budget of at most 45 % of the
// whole budget and never more than what is left.
#include <algorithm>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"
#include "quorvel/packwright/pack_internal.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/values.h"

namespace quorvel::packwright {
namespace {

constexpr long long kThreshold = 400;       // section only when remaining > 400
constexpr double kBudgetShare = 0.45;       // of the whole token budget
constexpr std::size_t kMaxFiles = 4;
constexpr long long kMinLeft = 200;         // stop when fewer tokens are left
constexpr std::size_t kKeyFunctionsPerFile = 3;
constexpr long long kMaxExcerptLines = 80;
constexpr double kCharsPerToken = 3.2;
constexpr std::string_view kTitle = "### Key Code (pre-loaded)";
constexpr std::string_view kFence = "```";

// Fence tags by extension, compared exactly; any other extension is its own tag.
struct LangRow {
  std::string_view ext, lang;
};
constexpr LangRow kLangMap[] = {
    {"py", "python"}, {"ts", "typescript"}, {"tsx", "tsx"},
    {"js", "javascript"}, {"jsx", "jsx"}, {"go", "go"},
};

json::Value range(const json::Value& start, const json::Value& end) {
  return json::Object{{"line_start", start}, {"line_end", end}};
}

// Up to three functions of one file: from a non-empty summary function map
// alone, or else from the graph's symbol nodes of the file in node order.
json::Object choose_functions(const PackState& state, const std::string& base_file) {
  json::Object chosen;
  const json::Value* fns = summary_for(state.summaries, base_file).get("functions");
  if (!is_empty(fns) && fns->is_object()) {
    const auto& items = fns->as_object().items();
    const std::size_t n = std::min(kKeyFunctionsPerFile, items.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [name, entry] = items[i];
      if (name.empty()) continue;
      if (!entry.is_object()) {
        throw json::TypeError("function entry '" + name + "' of '" + base_file + "' is not a map");
      }
      const json::Value* lines = entry.get("lines");
      if (lines == nullptr || !lines->is_array() || lines->as_array().size() != 2) continue;
      chosen.set(name, range(lines->as_array()[0], lines->as_array()[1]));
    }
    return chosen;
  }
  static const json::Value zero(0), twenty(20);
  const NodeIndex& nodes = node_index(state);
  for (const std::size_t i : nodes.symbols_of(base_file)) {
    if (!nodes.is_symbol_of(i, base_file)) continue;
    nodes.check_walk_to(i);
    const json::Object& node = nodes.whole(i);
    const json::Value* name = node.find(keys::kName);
    const json::Value* start = node.find(keys::kLineStart);
    const json::Value* end = node.find(keys::kLineEnd);
    chosen.set(name ? display(*name) : std::string(),
               range(start ? *start : zero, end ? *end : twenty));
    if (chosen.size() >= kKeyFunctionsPerFile) return chosen;
  }
  nodes.check_walk_to(NodeIndex::kNone);  // the walk went to the end
  return chosen;
}

}  // namespace

// The text after the last "." of the whole id (a dot in a directory name
// counts when the file name has none), mapped through kLangMap.
std::string lang_tag(const std::string& base_file) {
  const std::size_t dot = base_file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base_file.substr(dot + 1);
  for (const LangRow& row : kLangMap) {
    if (row.ext == ext) return std::string(row.lang);
  }
  return ext;
}

std::string key_code_section(PackState& state) {
  if (state.remaining <= kThreshold) return "";
  const long long code_budget = std::min(
      state.remaining, static_cast<long long>(static_cast<double>(state.token_budget) * kBudgetShare));
  std::vector<std::string> parts{std::string(kTitle)};
  long long used = estimate_tokens(kTitle);

  const std::size_t n = std::min(kMaxFiles, state.file_ids.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (code_budget - used < kMinLeft) break;
    const std::string base_file = base_file_of(state.file_ids[i]);
    const json::Object fns = choose_functions(state, base_file);
    if (fns.empty()) continue;
    const std::string code =
        read_symbol_content(state.project_root, base_file, json::Value(fns), kMaxExcerptLines);
    if (code.empty()) continue;
    const std::string lang = lang_tag(base_file);
    std::string block = std::string(kFence) + lang + "\n" + code + "\n" + std::string(kFence);
    const long long block_tokens = estimate_tokens(block);
    if (used + block_tokens > code_budget) {
      // Shorten to what fits, back to the last whole line, and say so.
      const auto char_budget =
          static_cast<long long>(static_cast<double>(code_budget - used) * kCharsPerToken);
      std::string_view cut = text::cp_prefix(code, static_cast<std::size_t>(char_budget));
      if (const std::size_t nl = cut.rfind('\n'); nl != std::string_view::npos) {
        cut = cut.substr(0, nl);
      }
      parts.push_back(std::string(kFence) + lang + "\n" + std::string(cut) + "\n# ... truncated\n" +
                      std::string(kFence));
      break;
    }
    parts.push_back(std::move(block));
    used += block_tokens;
  }
  if (parts.size() == 1) return "";
  std::string sec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) sec += '\n';
    sec += parts[i];
  }
  state.remaining -= estimate_tokens(sec);
  return sec;
}

}  // namespace quorvel::packwright
