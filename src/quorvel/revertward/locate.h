// Where the session's action log lies, and the one path form in which the
// hook compares the paths a call touches with the paths the log names.
// Paths are kept as formed text: runs of slashes are one (exactly two
// leading slashes stay two), "." components and a trailing slash are
// dropped, ".." stays, and an empty text is ".". Two paths are equal when
// their formed texts are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct NormalPath {
  std::string path;      // absolute and resolved, or the formed text
  bool resolved = false; // false when expansion or resolution failed
};

// `raw` formed, user-expanded (a lone "~" with `home`, the HOME value, or
// the password entry when it is null) and resolved; when either step fails
// the formed text (a relative path stays relative). Never fails otherwise.
NormalPath normalize(std::string_view raw, const char* home);

}  // namespace quorvel::revertward
