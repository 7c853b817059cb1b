// The Recommended Reads section (1-based line ranges of a few functions per
// chosen file, from the summaries or else the graph's symbol nodes, capped
// over all files) and the Key Relationships section (up to ten edges of the
// retrieval answer that touch a chosen id).
#include <algorithm>

#include "quorvel/common/graph_keys.h"
#include "quorvel/packwright/pack_internal.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/values.h"

namespace quorvel::packwright {
namespace {

constexpr long long kReadsThreshold = 200;  // section only when remaining > 200
constexpr std::size_t kReadFunctionsPerFile = 3;
constexpr long long kRelationshipsThreshold = 150;
constexpr long long kMaxRelationLines = 10;
constexpr std::string_view kRelevantRels[] = {
    "imports", "calls", "extends", "implements", "requires", "contains", "references",
};

// A stored line value, whole or not: the arithmetic below follows the value
// (a fraction stays a fraction, a boolean counts as 0 or 1). Whole values are
// held wider than they are stored, so the largest stored line plus one (or
// two, for a missing end) is still the exact whole number.
struct Line {
  bool whole;
  __int128 i;
  double d;
  bool is_zero() const { return whole ? i == 0 : d == 0.0; }
  bool non_negative() const { return whole ? i >= 0 : d >= 0.0; }
  Line plus_one() const { return whole ? Line{true, i + 1, 0} : Line{false, 0, d + 1}; }
  std::string text() const { return whole ? decimal(i) : display(json::Value(d)); }

  static std::string decimal(__int128 v) {
    if (v >= 0) return std::to_string(static_cast<unsigned long long>(v));
    return std::to_string(static_cast<long long>(v));  // never below a stored value
  }
};

bool is_number(const json::Value& v) { return v.is_int() || v.is_float() || v.is_bool(); }

Line line_of(const json::Value& v, const std::string& where) {
  if (v.is_int()) return {true, v.as_int(), 0};
  if (v.is_bool()) return {true, v.as_bool() ? 1 : 0, 0};
  if (v.is_float()) return {false, 0, v.as_double()};
  throw json::TypeError(where + ": a line number is not a number: " + display(v));
}

std::string target_line(const std::string& base_file, const std::string& start,
                        const std::string& end, const std::string& name) {
  return "- `" + base_file + "` lines " + start + "-" + end + ": `" + name + "()`";
}

// Reading targets from the graph's symbol nodes of one file, in node order,
// until the overall cap.
void symbol_node_targets(const PackState& state, const std::string& base_file,
                         std::vector<std::string>& lines, long long& added) {
  const NodeIndex& nodes = node_index(state);
  for (const std::size_t i : nodes.symbols_of(base_file)) {
    if (!nodes.is_symbol_of(i, base_file)) continue;
    nodes.check_walk_to(i);
    const json::Object& node = nodes.whole(i);
    const std::string where = "symbol node of '" + base_file + "'";
    const json::Value* s = node.find(keys::kLineStart);
    const Line start = s ? line_of(*s, where).plus_one() : Line{true, 1, 0};
    // Without line_end the end is the shown start plus one.
    const json::Value* e = node.find(keys::kLineEnd);
    const Line end = (e ? line_of(*e, where) : start).plus_one();
    const json::Value* name = node.find(keys::kName);
    lines.push_back(target_line(base_file, start.text(), end.text(),
                                name ? display(*name) : std::string("unknown")));
    if (++added >= state.max_read_targets) return;
  }
  nodes.check_walk_to(NodeIndex::kNone);  // the walk went to the end
}

}  // namespace

std::string recommended_reads_section(PackState& state) {
  if (state.remaining <= kReadsThreshold) return "";
  std::vector<std::string> lines{"### Recommended Reads"};
  long long added = 0;
  for (const std::string& fid : state.file_ids) {
    if (added >= state.max_read_targets) break;
    const std::string base_file = base_file_of(fid);
    const json::Value* funcs = summary_for(state.summaries, base_file).get("functions");
    if (is_empty(funcs)) {
      symbol_node_targets(state, base_file, lines, added);
      continue;
    }
    if (!funcs->is_object()) continue;  // a non-map function list gives no targets
    const auto& items = funcs->as_object().items();
    const std::size_t n = std::min(kReadFunctionsPerFile, items.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (added >= state.max_read_targets) break;
      const auto& [name, entry] = items[i];
      if (name.empty()) continue;
      if (!entry.is_object()) {
        throw json::TypeError("function entry '" + name + "' of '" + base_file + "' is not a map");
      }
      const json::Value* range = entry.get("lines");
      if (range == nullptr || !range->is_array() || range->as_array().size() != 2) continue;
      const json::Value& s = range->as_array()[0];
      const json::Value& e = range->as_array()[1];
      if (is_number(s) && is_number(e) && line_of(s, "").is_zero() && line_of(e, "").is_zero()) {
        continue;  // [0, 0] stands for a missing range
      }
      const std::string where = "function '" + name + "' of '" + base_file + "'";
      const Line start = line_of(s, where), end = line_of(e, where);
      std::string line = target_line(base_file,
                                     (start.non_negative() ? start.plus_one() : start).text(),
                                     (end.non_negative() ? end.plus_one() : end).text(), name);
      if (const json::Value* desc = entry.get("description"); !is_empty(desc)) {
        line += " -- " + display(*desc);
      }
      lines.push_back(std::move(line));
      ++added;
    }
  }
  if (added == 0) return "";
  std::string sec;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) sec += '\n';
    sec += lines[i];
  }
  state.remaining -= estimate_tokens(sec);
  return sec;
}

std::string key_relationships_section(const PackState& state) {
  if (state.remaining <= kRelationshipsThreshold) return "";
  std::string sec = "### Key Relationships";
  long long count = 0;
  for (const json::Value& edge : state.edges_list) {
    if (count >= kMaxRelationLines) break;
    if (!edge.is_object()) throw json::TypeError("an edge of the retrieval answer is not a map");
    auto field = [&](const char* key) {
      const json::Value* v = edge.get(key);
      return v ? display(*v) : std::string();
    };
    const std::string frm = field(keys::kFrom), to = field(keys::kTo), rel = field(keys::kRel);
    if (!state.chosen_set.contains(frm) && !state.chosen_set.contains(to)) continue;
    if (std::find(std::begin(kRelevantRels), std::end(kRelevantRels), rel) ==
        std::end(kRelevantRels)) {
      continue;
    }
    sec += "\n- `";
    sec += basename_of(frm);
    sec += "` --" + rel + "--> `";
    sec += basename_of(to);
    sec += "`";
    ++count;
  }
  return count > 0 ? sec : "";
}

}  // namespace quorvel::packwright
