// The project walk and file filter: which files of a project the graph is
// built from, in walk order. Read-only towards the project; no file content
// is read here.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::scanweave {

// Directory names never entered, at any depth (exact, case-sensitive).
inline constexpr std::array<std::string_view, 17> SKIP_DIRS = {
    ".git",              // version control
    ".beads",            // issue tracker data
    ".beads-hooks",      // issue tracker hooks
    "node_modules",      // JavaScript dependencies
    "vendor",            // vendored dependencies
    "dist",              // build output
    ".next",             // Next.js build output
    ".idea",             // editor settings
    ".vscode",           // editor settings
    "__pycache__",       // Python byte code
    "venv",              // virtual environment
    ".venv",             // virtual environment
    ".ferrule",          // this system's own data
    "Intermediate",      // Unreal build output
    "Binaries",          // Unreal build output
    "DerivedDataCache",  // Unreal cache
    "Saved",             // Unreal saved state
};

// Directory names skipped only when they look like build output: they hold
// a subdirectory named by one of kBuildMarkers.
inline constexpr std::array<std::string_view, 1> CONDITIONAL_SKIP = {
    "build",  // Gradle, CMake, Python build trees
};
inline constexpr std::array<std::string_view, 5> kBuildMarkers = {
    "classes",    // compiled classes
    "libs",       // packaged artefacts
    "generated",  // generated sources
    "tmp",        // build scratch space
    "reports",    // test and lint reports
};

// A directory with more scannable file names than this is skipped with its
// whole subtree (generated or vendored code).
inline constexpr std::size_t DIR_DENSITY_CAP = 500;

// A path holding one of these texts lies in a virtual environment.
inline constexpr std::array<std::string_view, 2> kVenvMarkers = {
    "/venv/",
    "/.venv/",
};

// The scannable regular files under `root`, in walk order: depth-first,
// each directory's own files (in listing order) before its subdirectories.
// Paths are `root` as passed (normalised) joined with the names met on the
// way down. Links to directories are followed when their target lies within
// the resolved root; links to files likewise only when their target lies
// within the root. Each real directory (device and inode) is entered at
// most once, by the first route that reaches it, so link webs cannot make
// the walk longer than the tree.
// A missing, non-directory or unlistable root gives an empty list; errors
// below it skip what they touch. Never throws for file-system reasons.
std::vector<std::filesystem::path> walk_files(const std::filesystem::path& root);

// The same walk, handing each directory's files to `found` as soon as the
// directory is read (never an empty list), so their work can start while
// the walk goes on. `found` may take the paths out of the list; when it
// returns false the walk stops there.
void walk_files(const std::filesystem::path& root,
                const std::function<bool(std::vector<std::filesystem::path>&)>& found);

// The file filter: false inside a virtual environment ("/"-separated text
// containing "/venv/" or "/.venv/"), else whether the final component's
// lower-cased extension belongs to a language of the language table.
bool should_scan(std::string_view path_text);
bool should_scan(const std::filesystem::path& path);
inline bool should_scan(const std::string& path_text) { return should_scan(std::string_view(path_text)); }
inline bool should_scan(const char* path_text) { return should_scan(std::string_view(path_text)); }

}  // namespace quorvel::scanweave
