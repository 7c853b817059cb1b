// Where the session's action log lies, and the one path form in which the
// hook compares the paths a call touches with the paths the log names.
// Paths are kept as formed text: runs of slashes are one (exactly two
// leading slashes stay two), "." components and a trailing slash are
// dropped, ".." stays, and an empty text is ".". Two paths are equal when
// their formed texts are.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/listed_tree.h"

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
  // An existing directory, which takes the files inside it as targets.
  bool directory() const { return resolved && entry == paths::Entry::Directory; }
};

// `raw` formed, user-expanded (a lone "~" with `home`, the HOME value, or
// the password entry when it is null) and resolved; when either step fails
// the formed text (a relative path stays relative), with the failure kept.
// Never fails otherwise. `cache`, when given, is shared by the paths of one
// run (the file system is taken not to change meanwhile).
NormalPath normalize(std::string_view raw, const char* home, paths::ResolveCache* cache = nullptr);

// The same with the listings of `listed`, which tell for most paths that no
// link lies on their way, so that they need no look-up of their own.
NormalPath normalize(std::string_view raw, const char* home, paths::ResolveCache& cache, ListedTree& listed);

// What one call learns of the file system, for its targets and the log's
// keys alike (the file system is taken not to change meanwhile): each link
// is expanded once and each name on the way looked up once, however many
// targets and keys pass them. Both parts keep within their byte budgets.
struct KnownPaths {
  paths::ResolveCache cache;
  ListedTree listed{&cache};
};

// The targets of a call, each distinct text normalised once: a command may
// name a million targets, or one target a million times. Targets in one
// directory share its walk, so each costs one look-up of its own.
struct NormalTargets {
  std::vector<NormalPath> distinct;  // in the order the texts first appear
  std::vector<std::size_t> order;    // each target's place in `distinct`
  // What normalising them learned, for the keys of the same call.
  std::shared_ptr<KnownPaths> known = std::make_shared<KnownPaths>();
};
NormalTargets normal_targets(const std::vector<std::string>& targets, const char* home);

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
std::optional<std::string> find_data_dir(const NormalTargets& targets, const char* fer_data_dir);

}  // namespace quorvel::revertward
