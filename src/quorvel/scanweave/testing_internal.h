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

namespace quorvel::scanweave::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-scanweave-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = fs::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Writes `data` to `p`, creating missing parent directories.
inline void write_file(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
