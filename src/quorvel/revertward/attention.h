// Attention a session paid to each file, from its action log: reads and
// edits weigh by kind and lose half their weight every hour of age. The
// files a call targets that reached the threshold are "at risk".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::revertward {

struct KindWeight {
  std::string_view kind;  // compared whole and case-sensitively
  int weight;
  bool is_edit;           // counted as an edit, else as a read
};

// Action kinds that count; every other kind is ignored.
inline constexpr KindWeight KIND_WEIGHT[] = {
    {"read", 2, false},
    {"read_cache_hit", 1, false},
    {"register_edit", 8, true},
    {"edit_observation", 5, true},
};

inline constexpr double HALF_LIFE_SECONDS = 3600.0;
inline constexpr double AT_RISK_SCORE = 4.0;  // inclusive
inline constexpr std::size_t TOP_FILES = 4;

struct AttentionRecord {
  double score = 0.0;
  std::int64_t reads = 0;
  std::int64_t edits = 0;
  std::int64_t last_ts = 0;  // latest action time; never below 0
};

// Records keyed by the file text exactly as the log spells it, in the order
// the files first appear among the counted actions.
class Attention {
 public:
  struct Entry {
    std::string path;
    AttentionRecord record;
  };
  AttentionRecord& at(std::string_view path);  // adds a fresh record at the end
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// A JSON value that counts as absent: null, false, a zero number, an empty
// text, an empty array or an empty object.
bool is_empty_value(const json::Value& v);

// An action's time in whole seconds, or nullopt when the action is to be
// skipped. Missing or empty: 0; an integer as it is; a fraction truncated
// toward zero; true: 1; a text holding a decimal integer (optional sign,
// digits of any script, single underscores between digits, white space
// around) that integer. Infinite, not-a-number and values outside the signed
// 64-bit range are skipped, as is any other text, array or object.
std::optional<std::int64_t> action_time(const json::Value* ts);

// Scores the actions of the log document `log` at time `now`. Actions that
// are malformed or of another kind are skipped; a missing or non-array
// `actions` gives no records.
Attention score_actions(const json::Value& log, std::int64_t now);

// The record of one target file at risk, with the key it was found under.
struct AtRisk {
  std::string path;
  AttentionRecord record;
};

// For each target in order: its normalised path is compared with each key
// of `attention` joined to `project_root` and resolved (the key alone when
// that fails). The first equal key decides, and the file is at risk when its
// score reached AT_RISK_SCORE. A target that is an existing directory
// instead takes every file inside it (compared component by component), the
// first key of each file deciding. Targets are not merged: one file can be
// at risk more than once. `home` (the HOME value, null when unset) is what a
// target's leading "~" stands for.
std::vector<AtRisk> select_at_risk(const std::vector<std::string>& targets,
                                   const std::string& project_root, const Attention& attention,
                                   const char* home);

struct Ranking {
  std::vector<AtRisk> top;     // at most TOP_FILES, highest score first
  std::int64_t max_edits = 0;  // the most edits among `top`
};

// Stable sort by descending score (ties keep target order), then the top.
Ranking rank(std::vector<AtRisk> at_risk);

}  // namespace quorvel::revertward
