// Path helpers with the semantics the programs rely on: non-strict resolve,
// component-wise containment, normalisation that keeps "..", and locating
// the running executable and programs on PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::paths {

namespace fs = std::filesystem;

// Non-strict resolve: absolute against the working directory (an empty path
// is the working directory), symbolic links of the existing prefix followed,
// "." and ".." removed, no trailing separator. Any number of links is
// followed (a link met again on the way takes its first result, so passing
// through the same link many times costs nothing more). Throws
// fs::filesystem_error on a link loop (a link met again while its own
// target is being resolved), and std::invalid_argument on a NUL character
// (the system would silently see a shorter path).
fs::path resolve(const fs::path& p);

// What a resolved path names, as far as its last lookup tells.
enum class Entry {
  Directory,     // an existing directory
  NotDirectory,  // absent, another kind of file, or below a non-directory
  Unknown,       // the lookup failed otherwise (permission denied, a name too long)
};
// resolve, also telling what the result names (stat of the result), when
// `entry` is not null.
fs::path resolve(const fs::path& p, Entry* entry);
// The same on a text, for texts that may be long: an fs::path splits its
// text into components when made, which for a command's megabytes of
// "l/l/l/..." costs far more than the walk.
std::string resolve_text(std::string_view text, Entry* entry);
// What the resolutions of one caller may spend on the system between them,
// for a caller that must not let a crafted tree multiply its cost (links
// that each resolution walks again, thousands of levels deep): each
// look-up costs the components of the path it hands the system (the
// system walks each of them again) plus kLookUpWork for the call itself,
// taken from `left`; one that no longer fits throws WorkExhausted before
// it is made. The answers within it are resolve's.
struct WalkAllowance {
  std::size_t left;
};
inline constexpr std::size_t kLookUpWork = 25;
struct WorkExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};
std::string resolve_text(std::string_view text, Entry* entry, WalkAllowance* allowance);
// The walk of `rest` from `dir`, an absolute path already resolved (as a
// walk of `dir` would give it): what resolve gives for `dir` joined with
// `rest`, without walking `dir` again. Throws as resolve does.
std::string resolve_below(std::string dir, std::string_view rest);

// Existence test that follows links: false when the entry or a directory on
// its way is missing, a component on the way is not a directory, links loop,
// or the text holds a NUL; any other failure (permission denied, a name too
// long) throws fs::filesystem_error rather than passing for "absent".
bool exists_or_throw(const fs::path& p);
// The same on a text, which is never split into components (a candidate
// may be megabytes long); the error names at most its first PATH_MAX bytes.
bool exists_or_throw(const std::string& text);

// True when `p` equals `root` or lies under it, compared component by
// component ("/p2/x" is not under "/p"). Both should be resolved.
bool is_within(const fs::path& p, const fs::path& root);

// A path that starts with exactly two slashes may mean something else to
// the system than one slash: Keep leaves those two as they are ("//a/b"),
// Collapse makes them one like any other run.
enum class DoubleSlash { Collapse, Keep };

// Whether the open file or directory `fd` lies within `root` (resolved),
// judged by the kernel's name for the descriptor rather than by the path
// that was opened: a walk checks a path's links, but a link (or a directory
// on the way) can be switched to an outside target between that check and
// the open. Without /proc there is no one to ask, and the answer is true:
// the caller's check of the path then stands alone. An empty `root` checks
// nothing.
bool opened_within(int fd, const fs::path& root);

// True unless the directory `dir`, its links resolved (non-strict, so a
// missing `dir` is judged by where its existing links lead), lies strictly
// beneath `owner`: a `dir` that leads outside `owner` or back to `owner`
// itself does, and so does one whose links loop. For a data directory such
// as PROJECT/.ferrule, which a stranger's tree may hold as a link to
// somewhere else.
bool leads_outside(const fs::path& dir, const fs::path& owner);

// Lexical normalisation of text: drops "." components and repeated or
// trailing separators, keeps ".." as written ("out/../g.json" stays).
// "" and "." give ".".
std::string normalise_keep_dotdot(std::string_view p, DoubleSlash lead = DoubleSlash::Collapse);

// "/"-joined relative path from `base` to `p`, lexically with ".." steps;
// both absolute and normalised. "." when equal.
std::string relative_lexical(const fs::path& p, const fs::path& base);

// The suffix of one path component: from its last "." to the end when that
// dot is neither the first nor the last character, else empty
// ("a.test.ts" -> ".ts"; ".eslintrc", "Makefile" and "notes." have none).
std::string_view name_suffix(std::string_view name);

// The final component of a "/"-separated path the way a pure path names it:
// trailing separators, empty components and "." components do not count
// ("src/app.ts/" and "src/app.ts/." name "app.ts"; "", "/" and "." name "").
std::string_view final_component(std::string_view p);

// Directory holding the running program's resolved executable.
fs::path executable_dir();

// What expand_user does when the home directory of a leading "~" or
// "~user" cannot be determined (no such user, no HOME and no password
// entry, a NUL in the name): KeepText returns the text unchanged, Fail
// throws std::runtime_error.
enum class UnknownHome { KeepText, Fail };

// "~", "~/...", "~user" and "~user/..." expanded; a tilde anywhere else is
// an ordinary character. `home` is the value of HOME as the program read it
// at start-up, or null when unset: a lone "~" stands for it, else for the
// current user's password entry. "~user" takes the user's password entry.
std::string expand_user(std::string_view p, const char* home, UnknownHome policy = UnknownHome::KeepText);

// First executable named `name` on the search path `search_path` (the value
// of PATH as the program read it at start-up, or null when unset: then the
// system's default search path); a name holding "/" is taken as it stands.
std::optional<fs::path> which(std::string_view name, const char* search_path);

}  // namespace quorvel::paths
