// Which file texts of an action log can name a call's targets: a key is
// kept when, joined to the project root and resolved, it equals a file
// target or lies inside a directory target, and only its first spelling
// of a path gets a record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/revertward/locate.h"

namespace quorvel::revertward {

// The files of the log that select_at_risk could take for `targets`: a key
// whose resolved path equals a target's, or lies inside a target that is an
// existing directory. Records of other files are never read, so they need
// not be kept. A key is walked through the call's tree of directories
// (PathTree: each name looked up once, a directory of many names read
// whole once, each link walked once), shared with the targets' walks; only
// a key the tree cannot walk (its way loops, the tree is past its budget)
// is resolved on its own (the file system is taken not to change while the
// hook runs).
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
  // How many keys it has resolved on their own; it walked the others
  // through the call's tree.
  std::size_t resolved_keys() const;
  // How many link targets the call has walked, for its targets and keys.
  std::size_t links_expanded() const;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

}  // namespace quorvel::revertward
