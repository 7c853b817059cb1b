// Path helpers with the semantics the programs rely on: non-strict resolve,
// component-wise containment, normalisation that keeps "..", and locating
// the running executable and programs on PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::paths {

namespace fs = std::filesystem;

// Non-strict resolve: absolute against the working directory (an empty path
// is the working directory), symbolic links of the existing prefix followed,
// "." and ".." removed, no trailing separator. Throws fs::filesystem_error
// on a link loop.
fs::path resolve(const fs::path& p);

// True when `p` equals `root` or lies under it, compared component by
// component ("/p2/x" is not under "/p"). Both should be resolved.
bool is_within(const fs::path& p, const fs::path& root);

// Lexical normalisation of text: drops "." components and repeated or
// trailing separators, keeps ".." as written ("out/../g.json" stays).
// "" and "." give ".".
std::string normalise_keep_dotdot(std::string_view p);

// "/"-joined relative path from `base` to `p`, lexically with ".." steps;
// both absolute and normalised. "." when equal.
std::string relative_lexical(const fs::path& p, const fs::path& base);

// Directory holding the running program's resolved executable.
fs::path executable_dir();

// "~" and "~/..." expanded with $HOME (or the password database).
std::string expand_user(std::string_view p);

// First executable named `name` on PATH, like shutil.which.
std::optional<fs::path> which(std::string_view name);

}  // namespace quorvel::paths
