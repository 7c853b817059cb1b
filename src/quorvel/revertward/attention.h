// Attention a session paid to each file, from its action log: reads and
// edits weigh by kind and lose half their weight every hour of age. The
// files a call targets that reached the threshold are "at risk".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/common/json_events.h"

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

inline constexpr double kHalfLifeSeconds = 3600.0;
inline constexpr double kAtRiskScore = 4.0;  // inclusive
inline constexpr std::size_t kTopFiles = 4;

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
  // The record of `path`, or null when `keep` refuses it. `keep` is asked
  // when the path is first met, and a refused path gets no entry. Refused
  // paths are remembered (not asked about again) up to kRefusedBytes of
  // them: past that a log of a million names would hold them all, so a
  // path refused then is asked about again each time it comes.
  AttentionRecord* at_if(std::string_view path, const std::function<bool(std::string_view)>& keep);
  const std::vector<Entry>& entries() const { return entries_; }
  // Whether `path` has a record or is remembered as refused.
  bool contains(std::string_view path);

  static constexpr std::size_t kRefusedBytes = std::size_t{1} << 20;

 private:
  // Every file text met so far, once: an open-addressed table (a power of
  // two, at most half full) of the texts' hashes and ids, the id 0 for an
  // empty slot, else 1 + the entry number, or with kRefused set 1 + the
  // position in refused_. Every counted action of a long log looks its
  // file up, so this is the hook's hottest table; the hash is seeded per
  // process, so a crafted log cannot choose texts that collide.
  static constexpr std::size_t kRefused = ~(~std::size_t(0) >> 1);
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t id = 0;
  };
  // The slot of `path`, or the empty slot where it would go.
  Slot& slot(std::string_view path, std::uint64_t hash);
  void add(Slot& at, std::uint64_t hash, std::size_t id);
  std::vector<Entry> entries_;
  std::vector<std::string> refused_;
  std::size_t refused_bytes_ = 0;  // of refused_ and its share of slots_, roughly
  std::vector<Slot> slots_ = std::vector<Slot>(16);
  std::size_t used_ = 0;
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

// The same records for the log read as a stream of events, without building
// it: what score_actions gives for the document the text parses to with
// document_options() (texts.h; `log` is set to keep lone surrogates as
// that parse does), or nullopt when the text is not one JSON object. A fault anywhere in the
// text (after the actions too) gives nullopt, as it fails the document's
// parse; repeated keys resolve as there, the last one counting. Other
// errors (a failed read aside, which is a parse error) are thrown.
// With `keep`, only the files it takes get a record (it is asked as
// Attention::at_if says): a reader that knows which files can matter keeps
// no others. Values of keys the scoring ignores are skipped unheld.
std::optional<Attention> score_log(json::EventReader& log, std::int64_t now,
                                   const std::function<bool(std::string_view)>& keep = {});

class TargetFilter;
// The same with a TargetFilter as `keep`, which also tells which texts
// name the same path: a text whose path is known whole and already taken
// by an earlier record gets none, since only the first key of a path
// (in the order of the records) ever decides for a target. A log of a
// million spellings of one file then keeps one record of it. The answers
// stay consistent: a path is taken only when its record is made, and
// stays taken while that record lives (a repeated `actions`, which drops
// the records, frees them all).
std::optional<Attention> score_log(json::EventReader& log, std::int64_t now,
                                   TargetFilter& filter);

}  // namespace quorvel::revertward
