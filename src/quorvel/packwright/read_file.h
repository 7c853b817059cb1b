// Reading a whole file that may sit in a hostile tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::packwright {

// The bytes of the regular file at `path` (links followed), or nullopt when
// it cannot be opened or read or is not a regular file. Opening never
// blocks, so a FIFO planted where a source file was expected is skipped
// instead of hanging the pack.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace quorvel::packwright
