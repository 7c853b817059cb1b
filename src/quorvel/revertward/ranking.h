// The targets of a call at risk, from the records of its action log: each
// target takes the first key of its path (or, a directory, the first key of
// every file inside it), and the ranking keeps the highest scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/revertward/attention.h"
#include "quorvel/revertward/locate.h"

namespace quorvel::revertward {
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


