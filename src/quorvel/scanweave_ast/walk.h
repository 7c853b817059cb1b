// The syntax-tree builder's own project walk and file filter. It differs
// from the regex builder's walk on purpose: another skip list ("build" is
// always skipped), eleven scannable suffixes, and no per-directory cap.
// Read-only towards the project; no file content is read here.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::scanweave_ast {

// Directory names never entered, at any depth (exact, case-sensitive).
inline constexpr std::array<std::string_view, 14> SKIP_DIRS = {
    ".git",          // version control
    ".beads",        // issue tracker data
    ".beads-hooks",  // issue tracker hooks
    "node_modules",  // JavaScript dependencies
    "vendor",        // vendored dependencies
    "dist",          // build output
    "build",         // build output
    ".next",         // Next.js build output
    ".idea",         // editor settings
    ".vscode",       // editor settings
    "__pycache__",   // Python byte code
    "venv",          // virtual environment
    ".venv",         // virtual environment
    ".ferrule",      // this system's own data, the builder's output included
};

// Suffixes (lower-cased) of the files this builder indexes, in test order.
inline constexpr std::array<std::string_view, 11> kScannableSuffixes = {
    ".go",     // Go
    ".py",     // Python
    ".js",     // JavaScript
    ".jsx",    // JavaScript with JSX
    ".ts",     // TypeScript
    ".tsx",    // TypeScript with JSX
    ".swift",  // Swift (file node and regex imports only)
    ".json",   // data
    ".yaml",   // configuration
    ".yml",    // configuration
    ".md",     // documents
};

// One accepted file: its path as walked (the root as passed joined with the
// names met on the way down, link names included) and the same path with
// every link resolved, which the walk knows anyway and the file id needs.
struct WalkedFile {
  std::filesystem::path path;
  std::filesystem::path resolved;
};

// The accepted regular files under `root` in walk order: depth-first, each
// directory's own files (listing order, never sorted) before its kept
// subdirectories, each subtree whole before the next. Links to directories
// and to files are followed only when their target lies within the resolved
// root; a directory that no longer lies within it when it is opened (swapped
// for a link out after its parent was listed) is not listed. Every real
// directory is entered once, so link cycles end and a directory reached by
// two routes is listed under the first. A missing,
// non-directory or unlistable root gives an empty list; a directory whose
// listing fails contributes nothing; other errors drop what they touch.
// Throws std::filesystem::filesystem_error only when resolving the root
// meets a link loop. Needs no machine stack in proportion to the depth.
std::vector<WalkedFile> walk_tree(const std::filesystem::path& root);

// The paths of walk_tree(root).
std::vector<std::filesystem::path> walk_files(const std::filesystem::path& root);

// The file filter on the path text alone: false when it contains "/venv/"
// or "/.venv/" anywhere (the root's own part included), else whether the
// last component's suffix, lower-cased, is one of kScannableSuffixes.
bool should_scan(std::string_view path_text);

}  // namespace quorvel::scanweave_ast
