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
#include "quorvel/revertward/locate.h"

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

// The record of one target file at risk, with the key it was found under.
struct AtRisk {
  std::string path;
  AttentionRecord record;
};

// For each target in order: its normalised path is compared with each key
// of `attention` joined to `project_root` and resolved (the key alone when
// that fails). The first equal key decides, and the file is at risk when its
// score reached kAtRiskScore. A target that is an existing directory
// instead takes every file inside it (compared component by component), the
// first key of each file deciding. Targets are not merged: one file can be
// at risk more than once. `home` (the HOME value, null when unset) is what a
// target's leading "~" stands for.
std::vector<AtRisk> select_at_risk(const std::vector<std::string>& targets,
                                   const std::string& project_root, const Attention& attention,
                                   const char* home);

// The files of the log that select_at_risk could take for `targets`: a key
// whose resolved path equals a target's, or lies inside a target that is an
// existing directory. Records of other files are never read, so they need
// not be kept. A key is walked through the listings of the directories on
// its way (each read once), the links there expanded once per call and
// shared with the targets' walks; only a key whose way loops is resolved
// on its own (the file system is taken not to change while the hook runs).
// A key is matched against all targets at once, in time that does not grow
// with their number, and what the filter keeps of a key is at most as long
// as the longest target, however long the key. `home` is as for
// select_at_risk.
class TargetFilter {
 public:
  TargetFilter(const std::vector<std::string>& targets, const std::string& project_root,
               const char* home);
  // `targets` must outlive the filter.
  TargetFilter(const NormalTargets& targets, const std::string& project_root);
  ~TargetFilter();
  TargetFilter(const TargetFilter&) = delete;
  TargetFilter& operator=(const TargetFilter&) = delete;
  bool operator()(std::string_view key);
  // The same, false also for a key whose path, known whole, an earlier key
  // has taken (take()): a later spelling of a path can never decide. A key
  // whose path is known only in part (a long key, walked only as far as
  // the longest target) is answered as operator() answers it and takes
  // nothing.
  bool first_spelling(std::string_view key);
  // The key last answered true by first_spelling() got its record, so its
  // path is taken. Taken paths (equal to a file target or inside a
  // directory target) are kept up to kTakenBytes of them; past that budget
  // a path is not taken, so its later spellings keep records as any key
  // does. (The file targets are known by their hashes alone, so their
  // paths are kept here to tell spellings apart exactly.)
  void take();
  // The records are gone (a repeated `actions` replaced them): every path
  // is free again.
  void forget_taken();
  static constexpr std::size_t kTakenBytes = std::size_t{16} << 20;
  // A smaller budget, for tests that reach it.
  void set_taken_bytes_for_testing(std::size_t bytes);
  // How many paths are taken.
  std::size_t taken_paths() const;
  // How many keys it has resolved; it answered the others from their text
  // and the listings.
  std::size_t resolved_keys() const;
  // How many link targets the call has walked, for its targets and keys.
  std::size_t links_expanded() const;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

struct Ranking {
  std::vector<AtRisk> top;     // at most kTopFiles, highest score first
  std::int64_t max_edits = 0;  // the most edits among `top`
  // The most bytes of the keys' resolved paths it held at once, for the
  // tests of its bound.
  std::size_t held_path_bytes = 0;
  // The entries it kept for its directory targets: at most kTopFiles each.
  std::size_t held_directory_entries = 0;
};

// The hash by which the ranking groups keys of one path (null: the
// seeded one), for tests that make every key collide.
void set_ranking_hash_for_testing(std::uint64_t (*hash)(std::string_view));

// Stable sort by descending score (ties keep target order), then the top.
Ranking rank(std::vector<AtRisk> at_risk);

// rank(select_at_risk(...)) without the list, which repeated targets can
// make as long as the number of targets times the files of a directory:
// the top is kept as the entries come, and a target that has already
// yielded the same entries TOP_FILES times is passed over.
Ranking rank_at_risk(const std::vector<std::string>& targets, const std::string& project_root,
                     const Attention& attention, const char* home);
// The same for targets already normalised: the hook normalises a call's
// targets once for the log's filter and for the ranking.
Ranking rank_at_risk(const NormalTargets& targets, const std::string& project_root, const Attention& attention);

}  // namespace quorvel::revertward
