// One stored graph serves every project. A run pointed at another project
// than the one that graph was scanned from still answers from it (that is
// the design), but says so: these build the one line it prints on standard
// error, naming both projects and the command that stores a graph of the
// new one. Standard output and the exit status are never touched by it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// The project a graph was scanned from: its "root" member when that is a
// text, else the empty text (nothing known).
std::string graph_root(const json::Value& graph);

// The notice, without prefix or line feed, when `stored_root` (a graph's
// "root" text) names another directory than `project_root` (resolved, as
// every program resolves its project root), once `stored_root` is resolved
// too:
//   the stored graph was scanned from A, not B (one graph serves every
//   project); to switch it, run: FER scan --root B
// where FER is `fer_program`, the fer beside the running program that
// shares its data directory. Nullopt when they agree or `project_root` lies
// inside `stored_root` (the graph covers it), when `stored_root` is
// empty or not absolute (it says nothing about where the graph came from),
// or when it cannot be resolved. Costs no system call when the two texts
// are equal; never throws.
std::optional<std::string> other_project_notice(std::string_view stored_root,
                                                const std::filesystem::path& project_root,
                                                const std::filesystem::path& fer_program);

}  // namespace quorvel::fer
