// Picking the targets at risk and ranking them. Each key is resolved once
// however many targets are compared with it, and each distinct target text
// is normalised once. A command can name millions of targets, so no step
// compares every target with every key: targets and keys meet through
// hash look-ups.
#include "quorvel/revertward/ranking.h"

#include <algorithm>
#include <utility>

#include "quorvel/common/text.h"
#include "quorvel/revertward/key_paths_internal.h"
#include "quorvel/revertward/text_index.h"

namespace quorvel::revertward {

using target_index::DirectorySet;
using target_index::KeyPaths;

using target_index::KeyPaths;

namespace {

std::uint64_t (*ranking_hash)(std::string_view) = hash_text;

}  // namespace

void set_ranking_hash_for_testing(std::uint64_t (*hash)(std::string_view)) {
  ranking_hash = hash != nullptr ? hash : hash_text;
}

namespace {

// Calls take(entry) for each entry that select_at_risk takes, in its
// order. With `max_repeats`, a target that yields the same entries as one
// already met that often (the same directory, or a file matching the same
// entry) is passed over: its entries cannot reach a top of that size.
// What walk_at_risk held beside the records, for the tests of its bounds.
struct Held {
  std::size_t path_bytes = 0;   // of the keys' paths, at most at once
  std::size_t dir_entries = 0;  // entries kept for the directory targets
};

template <class Take>
Held walk_at_risk(const NormalTargets& normal, const std::string& project_root, const Attention& attention,
                  std::size_t max_repeats, Take&& take) {
  const auto& entries = attention.entries();
  if (normal.order.empty() || entries.empty()) return {};

  // The keys' paths are walked when needed and never all held: a key
  // through a link to a deep directory names a path thousands of bytes
  // long, and a directory target can take a million keys. Only the first
  // key of a path decides, so a key is passed over when an earlier one
  // names the same path: keys are grouped by their paths' hashes (16 bytes
  // a key), and the keys of a group of more than one are walked again,
  // together, to tell their paths apart exactly (a group holds one path
  // but for a collision of the seeded hash).
  KeyPaths key_paths(project_root, normal.known);
  const std::size_t n_keys = entries.size();
  std::vector<std::pair<std::uint64_t, std::size_t>> hashed(n_keys);
  // With targets past the coded budget, the lengths of the keys' paths
  // too: a target of another length is no key's path, and is neither
  // normalised again nor hashed (a million targets through links to long
  // paths would cost both for each).
  const bool by_length = normal.coded() < normal.size();
  std::vector<std::size_t> lengths(by_length ? n_keys : 0);
  for (std::size_t i = 0; i < n_keys; ++i) {
    const std::string_view p = key_paths.path(entries[i].path);
    hashed[i] = {ranking_hash(p), i};
    if (by_length) lengths[i] = p.size();
  }
  std::sort(hashed.begin(), hashed.end());
  std::sort(lengths.begin(), lengths.end());
  std::vector<bool> later(n_keys);
  Held held;
  std::vector<std::string> group;  // the distinct paths of one group, met in entry order
  for (std::size_t a = 0, b = 0; a < n_keys; a = b) {
    for (b = a + 1; b < n_keys && hashed[b].first == hashed[a].first;) ++b;
    if (b - a == 1) continue;
    group.clear();
    std::size_t group_bytes = 0;
    for (std::size_t j = a; j < b; ++j) {
      const std::string_view p = key_paths.path(entries[hashed[j].second].path);
      if (std::find(group.begin(), group.end(), p) != group.end()) {
        later[hashed[j].second] = true;
      } else {
        group.emplace_back(p);
        group_bytes += p.size();
      }
    }
    held.path_bytes = std::max(held.path_bytes, group_bytes);
  }

  // The targets' own paths: each directory's number, and each file
  // target's first key, found among the keys of its path's hash and
  // compared exactly (neither the keys' paths nor the targets' are held).
  DirectorySet dirs;
  constexpr std::uint32_t kNone32 = ~std::uint32_t(0);
  std::vector<std::uint32_t> found(normal.size(), kNone32);  // a directory's number, or a file's entry
  normal.for_each_sized([&](std::size_t k, std::size_t size, auto&& text) {
    if (normal.directory(k)) {
      found[k] = static_cast<std::uint32_t>(dirs.add(text()));
      return;
    }
    if (by_length && !std::binary_search(lengths.begin(), lengths.end(), size)) return;
    const std::string_view path = text();
    const std::uint64_t h = ranking_hash(path);
    // By hash, then entry order: the first key of the path comes first.
    for (auto it = std::lower_bound(hashed.begin(), hashed.end(), std::pair<std::uint64_t, std::size_t>(h, 0));
         it != hashed.end() && it->first == h; ++it) {
      if (key_paths.path(entries[it->second].path) == path) {
        found[k] = static_cast<std::uint32_t>(it->second);
        break;
      }
    }
  });
  std::vector<std::pair<std::uint64_t, std::size_t>>().swap(hashed);
  std::vector<std::size_t>().swap(lengths);

  // For each directory target, the first keys of the paths within it.
  std::vector<std::vector<std::size_t>> inside(dirs.size());
  for (std::size_t i = 0; i < n_keys && !dirs.empty(); ++i) {
    // A key below the threshold is never taken, so its path is not walked.
    if (later[i] || entries[i].record.score < kAtRiskScore) continue;
    const std::string_view p = key_paths.path(entries[i].path);
    if (max_repeats == 0) {
      dirs.for_each_holding(p, [&](std::size_t d) { inside[d].push_back(i); });
      continue;
    }
    // For a top of max_repeats only a directory's best max_repeats entries
    // matter: any other has that many of the same target ahead of it (a
    // higher score, or an equal one taken earlier). Nested directory targets
    // would otherwise hold every key once for each directory around it.
    const double score = entries[i].record.score;
    dirs.for_each_holding(p, [&](std::size_t d) {
      std::vector<std::size_t>& best = inside[d];  // by descending score, ties in entry order
      const auto at = std::find_if(best.begin(), best.end(),
                                   [&](std::size_t j) { return entries[j].record.score < score; });
      if (at - best.begin() >= static_cast<std::ptrdiff_t>(max_repeats)) return;
      best.insert(at, i);
      if (best.size() > max_repeats) best.pop_back();
    });
  }
  // A directory's best are taken by descending score, equal scores in
  // entry order: the ranking orders them so whatever their order, and keeps
  // equal scores in the order taken, which is the same.
  for (const std::vector<std::size_t>& best : inside) held.dir_entries += best.size();

  std::vector<std::size_t> dir_uses(dirs.size()), file_uses(entries.size());
  auto again = [max_repeats](std::size_t& uses) { return max_repeats != 0 && uses++ >= max_repeats; };
  auto at_risk = [&](std::size_t i) {
    if (entries[i].record.score >= kAtRiskScore) take(entries[i]);
  };
  for (const std::size_t k : normal.order) {
    if (found[k] == kNone32) continue;
    const std::size_t n = found[k];
    if (normal.directory(k)) {
      // Removing a directory removes everything below it.
      if (again(dir_uses[n])) continue;
      for (const std::size_t i : inside[n]) at_risk(i);
    } else if (!again(file_uses[n])) {
      at_risk(n);
    }
  }
  return held;
}

}  // namespace

std::vector<AtRisk> select_at_risk(const std::vector<std::string>& targets,
                                   const std::string& project_root, const Attention& attention,
                                   const char* home) {
  std::vector<AtRisk> at_risk;
  walk_at_risk(normal_targets(targets, home), project_root, attention, 0,
               [&](const Attention::Entry& e) { at_risk.push_back({e.path, e.record}); });
  return at_risk;
}

Ranking rank_at_risk(const std::vector<std::string>& targets, const std::string& project_root,
                     const Attention& attention, const char* home) {
  return rank_at_risk(normal_targets(targets, home), project_root, attention);
}

Ranking rank_at_risk(const NormalTargets& targets, const std::string& project_root, const Attention& attention) {
  Ranking r;
  const Held held = walk_at_risk(targets, project_root, attention, kTopFiles, [&r](const Attention::Entry& e) {
    // After every kept entry of an equal score, as the stable sort puts it.
    const auto at = std::find_if(r.top.begin(), r.top.end(),
                                 [&e](const AtRisk& kept) { return kept.record.score < e.record.score; });
    if (at - r.top.begin() >= static_cast<std::ptrdiff_t>(kTopFiles)) return;
    r.top.insert(at, {e.path, e.record});
    if (r.top.size() > kTopFiles) r.top.pop_back();
  });
  for (const AtRisk& e : r.top) r.max_edits = std::max(r.max_edits, e.record.edits);
  r.held_path_bytes = held.path_bytes;
  r.held_directory_entries = held.dir_entries;
  return r;
}

Ranking rank(std::vector<AtRisk> at_risk) {
  std::stable_sort(at_risk.begin(), at_risk.end(),
                   [](const AtRisk& a, const AtRisk& b) { return a.record.score > b.record.score; });
  if (at_risk.size() > kTopFiles) at_risk.resize(kTopFiles);
  Ranking r;
  for (const AtRisk& e : at_risk) r.max_edits = std::max(r.max_edits, e.record.edits);
  r.top = std::move(at_risk);
  return r;
}

}  // namespace quorvel::revertward
