// File reading and whole-file writing. Every file the system writes whole is
// written to a temporary file in the target's directory and renamed over it,
// so a crash or full disk never leaves a half-written file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::files {

namespace fs = std::filesystem;

// Whole file as bytes; throws fs::filesystem_error (with errno) on failure.
std::string read_bytes(const fs::path& p);

// Writes `data` atomically to `target`. Throws fs::filesystem_error; on any
// failure the previous file is left untouched and the temporary removed.
void write_atomic(const fs::path& target, std::string_view data);

// Streams into a temporary file via `fill(FILE*)`, then renames it over
// `target`. Same guarantees as write_atomic.
void write_atomic_stream(const fs::path& target, const std::function<void(std::FILE*)>& fill);

// Test hook: when set, called instead of rename(2); lets tests simulate a
// failing rename. Returns 0 or an errno value.
using RenameHook = std::function<int(const fs::path& from, const fs::path& to)>;
void set_rename_hook_for_testing(RenameHook hook);

// Appends `line` (which should end with "\n") with one write(2) call in
// O_APPEND mode, so concurrent appenders interleave whole lines only.
void append_line(const fs::path& p, std::string_view line);

}  // namespace quorvel::files
