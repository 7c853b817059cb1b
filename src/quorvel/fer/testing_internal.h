// Helpers the tests of the stored graph's readers share (fer, the packer
// and the launcher): two versions of one graph, the same size, that rank
// differently, and a seam that rewrites the file in place from inside the
// reader, as another run writing over it would.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "quorvel/common/files.h"
#include "quorvel/fer/stored_graph.h"

namespace quorvel::fer::test_support {

// A graph and the same graph with the two file summaries swapped and a
// symbol moved: the same size, but for the query "invoice" it is
// src/pay.ts that ranks first in the one and src/tax.ts in the other. A row
// ranked on one and read back from the other shows the other's summary
// under the first one's score, and a pack the other's line range. Neither
// names the project it came from, so no run on them adds a notice of
// another project to what it prints.
inline std::pair<std::string, std::string> two_versions() {
  auto graph = [](const char* pay, const char* tax, char line) {
    return std::string("{\n  \"nodes\": [\n") +
           "    {\"id\": \"src/pay.ts\", \"kind\": \"file\", \"path\": \"src/pay.ts\", \"ext\": \".ts\","
           " \"keywords\": [], \"content\": \"export const pay = 1;\\n\", \"summary\": \"" + pay + "\"},\n" +
           "    {\"id\": \"src/pay.ts::pay\", \"kind\": \"symbol\", \"path\": \"src/pay.ts\", \"ext\": \".ts\","
           " \"keywords\": [], \"name\": \"pay\", \"line_start\": " + line + ", \"line_end\": " + line + "},\n" +
           "    {\"id\": \"src/tax.ts\", \"kind\": \"file\", \"path\": \"src/tax.ts\", \"ext\": \".ts\","
           " \"keywords\": [], \"content\": \"export const tax = 2;\\n\", \"summary\": \"" + tax + "\"}\n" +
           "  ],\n  \"edges\": []\n}";
  };
  return {graph("Sums invoice totals", "Rounds the tax rate", '1'),
          graph("Rounds the tax rate", "Sums invoice totals", '7')};
}

// Writes `bytes` over the start of the file at `path` without truncating
// it (a same-size rewrite keeps its inode and size) and gives it the
// modification time `seconds`, so that the change shows whatever the
// clock's resolution.
inline void rewrite_in_place(const std::filesystem::path& path, const std::string& bytes, long seconds) {
  const files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid() || ::pwrite(fd.get(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
    throw std::runtime_error("cannot rewrite " + path.string());
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  if (::futimens(fd.get(), times) != 0) throw std::runtime_error("cannot stamp " + path.string());
}

// While in scope, the stored graph at `path` (holding versions.first) is
// rewritten in place to the other version at the reader's checkpoints of
// one kind (after a parse, or before a read-back), the first `times` times
// the reader comes to one.
class RewriteWhileRead {
 public:
  RewriteWhileRead(std::filesystem::path path, std::pair<std::string, std::string> versions,
                   bool after_parse, int times)
      : path_(std::move(path)), versions_(std::move(versions)) {
    set_read_hook_for_testing([this, after_parse, times](const std::filesystem::path& p, bool at_parse) {
      if (at_parse != after_parse || p != path_ || rewrites_ >= times) return;
      ++rewrites_;
      rewrite_in_place(path_, rewrites_ % 2 ? versions_.second : versions_.first, 1'600'000'000 + rewrites_);
    });
  }
  ~RewriteWhileRead() { set_read_hook_for_testing(nullptr); }
  RewriteWhileRead(const RewriteWhileRead&) = delete;
  RewriteWhileRead& operator=(const RewriteWhileRead&) = delete;
  int rewrites() const { return rewrites_; }

 private:
  std::filesystem::path path_;
  std::pair<std::string, std::string> versions_;
  int rewrites_ = 0;
};

}  // namespace quorvel::fer::test_support
