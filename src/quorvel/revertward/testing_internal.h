// Test helpers of the hook's unit tests: scoped environment variables and
// working directories, and small file makers in a scratch tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/testing.h"

namespace quorvel::revertward::testing {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// Sets (or, with nullptr, unsets) an environment variable for one scope.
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

}  // namespace quorvel::revertward::testing
