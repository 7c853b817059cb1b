// Test support shared by every test program: a temporary directory removed
// at the end, whole-file helpers, and scoped changes of the environment and
// of the working directory. Tests never touch a real home or data
// directory, so everything they write goes below a TempDir; a test that
// changes process-wide state does it through EnvVar or InDir, so a failed
// assertion part-way cannot leave it changed for the tests after it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = fs::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away to provoke a failure.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Ends the whole test program (SIGALRM) unless it is destroyed within
// `seconds`: a test that a reader never blocks (a FIFO with no writer)
// then fails at once when the reader regresses, instead of hanging.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds = 10) { ::alarm(seconds); }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

// Writes `data` to `p`, creating missing parent directories.
inline void write_file(const fs::path& p, std::string_view data) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or, with nullptr, unsets) an environment variable for one scope;
// the old value, or its absence, comes back at the scope's end.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory for one scope.
class InDir {
 public:
  explicit InDir(const fs::path& d) : old_(fs::current_path()) { fs::current_path(d); }
  ~InDir() { fs::current_path(old_); }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path old_;
};

// A file in memory holding `text`, read from its start: what a reader of
// a descriptor sees of a file, with none on disk. Closed at the end.
class MemFile {
 public:
  explicit MemFile(std::string_view text) : fd_(::memfd_create("text", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    rewind();
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  int fd() const { return fd_; }
  // Back to the start, for another reader.
  void rewind() const { ::lseek(fd_, 0, SEEK_SET); }

 private:
  int fd_;
};

}  // namespace quorvel::testing
