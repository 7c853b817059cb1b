// Where the session's action log lies, and the one path form in which the
// hook compares the paths a call touches with the paths the log names.
// Paths are kept as formed text: runs of slashes are one (exactly two
// leading slashes stay two), "." components and a trailing slash are
// dropped, ".." stays, and an empty text is ".". Two paths are equal when
// their formed texts are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/path_tree.h"
#include "quorvel/revertward/recognise.h"

namespace quorvel::revertward {

inline constexpr std::string_view kDataDirName = ".ferrule";
inline constexpr std::string_view kActionLogName = "chat_action_graph.json";

// The formed text of `text`.
std::string form_path(std::string_view text);
// The formed path without its last component: "/" for "/", "." for a
// relative path of one component.
std::string parent_path(const std::string& formed);
// `rel` (formed) appended to `base` (formed); an absolute `rel` replaces it.
std::string join_path(const std::string& base, const std::string& rel);

struct NormalPath {
  std::string path;      // absolute and resolved, or the formed text
  bool resolved = false; // false when expansion or resolution failed
  paths::Entry entry = paths::Entry::Unknown;  // what a resolved path names
  std::exception_ptr error;                    // why it is not resolved
  bool walked = false;  // resolved by a walk of the call's tree, which knows its directories
  // An existing directory, which takes the files inside it as targets.
  bool directory() const { return resolved && entry == paths::Entry::Directory; }
};

// `raw` formed, user-expanded (a lone "~" with `home`, the HOME value, or
// the password entry when it is null) and resolved; when either step fails
// the formed text (a relative path stays relative), with the failure kept.
// Never fails otherwise. `tree`, when given, is what the run has learned
// of the file system (taken not to change meanwhile), shared by its paths.
NormalPath normalize(std::string_view raw, const char* home, PathTree* tree = nullptr);

// The targets of a call, each distinct text normalised once: a command may
// name ten million targets, or one target a million times. Targets in one
// directory share its walk, so each costs one look-up of its own. The
// paths are read in order, and each is held as what it adds to the one
// before it (the working directory, a link's expansion and a directory
// are held once for a run of neighbours that share them), with a byte of
// what it names: a record and a whole text per path would cost several
// times what the payload spends on the target. Neighbours that share
// little (targets alternating between links to long paths) could still
// hold far more than the command: past a byte budget the paths are not
// held but normalised again from their texts each time they are read, from
// what the call has learned of the file system, which gives the same
// paths.
class NormalTargets {
 public:
  std::size_t size() const { return info_.size(); }  // distinct texts, in the order they first appear
  bool resolved(std::size_t k) const { return (info_[k] & kResolved) != 0; }
  paths::Entry entry(std::size_t k) const { return static_cast<paths::Entry>(info_[k] & kEntryMask); }
  bool directory(std::size_t k) const { return resolved(k) && entry(k) == paths::Entry::Directory; }
  bool walked(std::size_t k) const { return (info_[k] & kWalked) != 0; }
  // Why the first target that could not be resolved was not; null when all were.
  std::exception_ptr first_error() const { return errors_.empty() ? nullptr : errors_.front().second; }

  // The paths in order: next() moves to the first, then to each after it.
  class Cursor {
   public:
    explicit Cursor(const NormalTargets& targets) : targets_(&targets) {}
    bool next();  // false past the last
    std::size_t index() const { return k_ - 1; }
    std::string_view path() const { return path_; }

   private:
    const NormalTargets* targets_;
    std::size_t k_ = 0;
    std::size_t at_ = 0;  // where the next path's bytes begin
    std::string path_;
  };
  template <class F>
  void for_each(F&& f) const {
    for (Cursor c(*this); c.next();) f(c.index(), c.path());
  }
  // The whole record of one path, walking to it from the first.
  NormalPath at(std::size_t k) const;
  // Calls f(k, size, text) for each path in order, `text()` giving the
  // path: a path held coded is read as it comes, and one past the budget
  // is normalised again only when `text` is called, so a caller that needs
  // only the sizes of most paths does not pay for their texts.
  template <class F>
  void for_each_sized(F&& f) const {
    Cursor c(*this);
    for (std::size_t k = 0; k < coded_count_; ++k) {
      c.next();
      const std::string_view path = c.path();
      f(c.index(), path.size(), [path] { return path; });
    }
    std::string held;
    for (std::size_t k = coded_count_; k < size(); ++k) {
      f(k, std::size_t{again_sizes_[k - coded_count_]}, [this, k, &held]() -> std::string_view {
        held = again_path(k);
        return held;
      });
    }
  }
  // The path of `k`, one past the budget, normalised again.
  std::string again_path(std::size_t k) const;
  // How many times a path past the budget has been normalised again.
  std::size_t normalised_again() const { return normalised_again_; }
  std::size_t again_size(std::size_t k) const { return again_sizes_[k - coded_count_]; }

  void add(NormalPath&& p);
  void reserve(std::size_t paths, std::size_t bytes);
  // Bytes held for the paths, beside `order`: the coded paths, or past
  // their budget the texts they are normalised from again.
  std::size_t held_bytes() const {
    return coded_.size() + info_.size() + last_.size() +
           (again_ ? again_->texts.size() + 4 * again_->distinct() + 4 * again_sizes_.size() : 0);
  }
  // How many paths are held coded; the others are normalised again.
  std::size_t coded() const { return coded_count_; }

  std::vector<std::uint32_t> order;  // each target's place among the distinct paths
  // What normalising them learned, for the keys of the same call.
  std::shared_ptr<PathTree> known = std::make_shared<PathTree>();

 private:
  static constexpr std::uint8_t kResolved = 0x80;
  static constexpr std::uint8_t kWalked = 0x40;
  static constexpr std::uint8_t kEntryMask = 0x3f;
  // Each path: how many leading bytes it shares with the one before, how
  // many follow, both as 7-bit groups, and those bytes.
  std::string coded_;
  std::string last_;  // the path added last
  std::vector<std::uint8_t> info_;
  std::vector<std::pair<std::uint32_t, std::exception_ptr>> errors_;  // the paths not resolved, in order
  std::size_t coded_count_ = 0;
  // Past the budget: the texts of all targets, for those after the coded ones.
  std::optional<TargetList> again_;
  std::vector<std::uint32_t> again_sizes_;
  mutable std::size_t normalised_again_ = 0;  // the sizes of their paths (a path of 4 GiB or more: that)
  const char* home_ = nullptr;
  friend NormalTargets normal_targets(TargetList targets, const char* home, std::size_t coded_budget);
};
// The most bytes the coded paths of one call hold.
inline constexpr std::size_t kCodedPathBytes = std::size_t{64} << 20;
// Takes the list's order; its texts are let go once normalised, unless the
// paths outgrow `coded_budget`.
NormalTargets normal_targets(TargetList targets, const char* home, std::size_t coded_budget = kCodedPathBytes);
NormalTargets normal_targets(const std::vector<std::string>& targets, const char* home,
                             std::size_t coded_budget = kCodedPathBytes);

// The data directory: `fer_data_dir` (the FER_DATA_DIR value) formed and
// used as it stands when not empty; otherwise the first `X/.ferrule` that
// holds the action log (of any kind), trying each target (user-expanded with
// `home`, the HOME value, and resolved) and then the working directory, each
// with all its ancestors before the next. nullopt when there is none. Throws
// when a target's home directory is unknown, a target's links loop or it
// holds a NUL, the working directory is gone, or an existence test fails
// other than by absence.
std::optional<std::string> find_data_dir(const std::vector<std::string>& targets,
                                         const char* fer_data_dir, const char* home);
// The same for targets already normalised: a target that could not be
// resolved throws its failure (the first in order), whatever the others.
// With `tests`, how many candidates it tested with a system call.
std::optional<std::string> find_data_dir(const NormalTargets& targets, const char* fer_data_dir,
                                         std::size_t* tests = nullptr);

}  // namespace quorvel::revertward
