// Helpers for the scanweave tests: a temporary directory removed at the end
// and small file-tree builders. Tests never touch a real home.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/testing.h"

namespace quorvel::scanweave::testing {

namespace fs = std::filesystem;

using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// `count` empty files named prefix0.ext, prefix1.ext, ... in `dir`.
inline void write_many(const fs::path& dir, int count, std::string_view ext,
                       std::string_view prefix = "f") {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i)
    write_file(dir / (std::string(prefix) + std::to_string(i) + std::string(ext)), "");
}

// Sorted texts of `paths` relative to `base` (for order-free comparison).
inline std::vector<std::string> sorted_relative(const std::vector<fs::path>& paths,
                                                const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvel::scanweave::testing
