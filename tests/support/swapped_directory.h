// A directory that turns into a link out of the root between being listed
// and being opened, for the walkers' tests: the swap happens through the
// listing's hook, at that exact moment, not by a timing race.
#pragma once

#include <filesystem>
#include <string>

#include "quorvel/common/listing.h"
#include "support/testing.h"

namespace quorvel::testing {

// Lays out under `t` a root `p` holding `top.md` and a directory `cc`
// (with `inner.md`), and beside it `outside` (with `leak.md` and
// `deeper/x.md`). While this lives, the walk's listing swaps `p/cc` for a
// link to `outside` just before it opens `p/cc`.
class DirectorySwappedOutWhenListed {
 public:
  explicit DirectorySwappedOutWhenListed(const std::filesystem::path& t) {
    namespace fs = std::filesystem;
    write_file(t / "p/top.md", "");
    write_file(t / "p/cc/inner.md", "");
    write_file(t / "outside/leak.md", "");
    write_file(t / "outside/deeper/x.md", "");
    listing::set_before_listing_hook_for_testing([t, cc = (t / "p/cc").string()](const std::string& dir) {
      if (dir != cc) return;
      fs::rename(t / "p/cc", t / "p.cc-old");
      fs::create_directory_symlink(t / "outside", t / "p/cc");
    });
  }
  ~DirectorySwappedOutWhenListed() { listing::set_before_listing_hook_for_testing(nullptr); }
  DirectorySwappedOutWhenListed(const DirectorySwappedOutWhenListed&) = delete;
  DirectorySwappedOutWhenListed& operator=(const DirectorySwappedOutWhenListed&) = delete;
};

}  // namespace quorvel::testing
