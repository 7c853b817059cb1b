// Test helpers of the hook's unit tests: the shared scoped working
// directories and scratch trees, under short names.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvel/common/json_events.h"
#include "quorvel/revertward/hook.h"
#include "support/testing.h"

namespace quorvel::revertward::testing {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::InDir;
using quorvel::testing::write_file;

// read_call on `payload` as the program reads standard input: from a
// descriptor, through a window of `window` bytes.
inline std::optional<json::Value> read_call_via_fd(std::string_view payload,
                                                  std::size_t limit = kPayloadLimit,
                                                  std::size_t window = json::EventReader::kWindow) {
  const quorvel::testing::MemFile file(payload);
  json::EventReader in(file.fd(), "payload", window);
  std::optional<json::Value> call = read_call(in, limit);
  return call;
}

// Bytes the allocator has handed out and not had back: small blocks and
// the large ones it maps apart. What a structure holds, measured rather
// than counted by the structure itself. (The sanitizers' allocator keeps
// accounts of its own, which this does not see.)
inline std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace quorvel::revertward::testing
