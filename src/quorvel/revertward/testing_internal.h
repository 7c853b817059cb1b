// Test helpers of the hook's unit tests: the shared scoped working
// directories and scratch trees, under short names.
#pragma once

#include <filesystem>

#include "support/testing.h"

namespace quorvel::revertward::testing {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::InDir;
using quorvel::testing::write_file;

}  // namespace quorvel::revertward::testing
