// The lines of a source file, read from its start only as far as they are
// asked for and held only from the first line still wanted, so that showing
// a few lines of a huge file holds about those lines and not the file, and
// reading only costs the lines before the last one shown. Internal to
// packwright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"

namespace quorvel::packwright {

// The lines are the ones that decoding the whole file as UTF-8 (undecodable
// bytes dropped, a byte-order mark kept) and splitting it at every line
// boundary would give; the rest of the file is never read or held.
class SourceLines {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Opens the regular file at `path` (links followed) without blocking, so a
  // FIFO is refused instead of waited on. nullopt when it cannot be opened or
  // is not a regular file. Nothing is read yet.
  static std::optional<SourceLines> open(const std::filesystem::path& path,
                                         std::size_t chunk = kChunk);

  // Reads on, `chunk` bytes at a time, until line `k` (0-based) is whole or
  // the file has ended. False when a read fails.
  bool read_through(std::size_t k);

  // Lines before `k` will not be asked for again: the text of those already
  // read is let go, and those still to be read are only counted, so reading
  // on to a line far into the file holds no more than a chunk and the lines
  // from `k` on. Never undone by a lower `k`.
  void forget_before(std::size_t k);

  // How many lines are known: every whole line read so far, and once the file
  // has ended, all of its lines, the forgotten ones included.
  std::size_t known() const { return first_ + lines_.size(); }
  // The first line not forgotten (see forget_before).
  std::size_t first() const { return first_; }
  // Line `k`, first() <= k < known(), without its boundary.
  std::string_view operator[](std::size_t k) const {
    const auto& [offset, length] = lines_[k - first_];
    return std::string_view(text_).substr(offset, length);
  }
  bool at_end() const { return at_end_; }
  // Bytes taken from the file so far.
  std::uint64_t bytes_read() const { return bytes_read_; }
  // Bytes of memory held for the text and its lines (the room reserved).
  std::size_t bytes_held() const {
    return raw_.capacity() + text_.capacity() + lines_.capacity() * sizeof(lines_[0]);
  }

 private:
  SourceLines(files::UniqueFd fd, std::size_t chunk) : fd_(std::move(fd)), chunk_(chunk) {}
  bool read_chunk();
  void take_lines();
  void drop_forgotten_text();
  void keep_line(std::size_t offset, std::size_t length);

  files::UniqueFd fd_;
  std::size_t chunk_;
  std::string raw_;    // bytes read but not yet decoded: at most a character's start
  std::string text_;   // decoded text of everything before raw_
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // lines from first_ on: offset and length in text_
  std::size_t first_ = 0;      // lines before it are forgotten (their text is gone)
  std::size_t forget_to_ = 0;  // lines before it are not kept when read
  bool pending_dropped_ = false;  // the line not yet whole had text, let go
  std::size_t line_from_ = 0;  // where in text_ the first line not yet whole starts
  std::size_t scanned_ = 0;    // text_ before this holds no boundary after line_from_
  bool at_end_ = false;
  std::uint64_t bytes_read_ = 0;
};

// The excerpts read_symbol_content makes of `fns` from a file already opened
// as `lines`, reading it no further than the last line shown and holding no
// line before the one an excerpt starts at. Empty text as
// well when a read fails; json::TypeError for a line value that is not a
// whole number.
std::string symbol_excerpts(SourceLines& lines, std::string_view file_id, const json::Object& fns,
                            long long max_lines);

}  // namespace quorvel::packwright
