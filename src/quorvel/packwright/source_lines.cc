// Reading a source file's lines from its start, one chunk at a time. Each
// chunk is decoded up to a point where decoding apart gives what decoding the
// whole would, and only the new text is searched for line boundaries, so the
// work and the memory follow the lines asked for.
#include "quorvel/packwright/source_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "quorvel/common/text.h"

namespace quorvel::packwright {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How much of `raw` (more of the file may follow) can be decoded now. No
// character or invalid run spans a byte that is not a continuation byte
// except as its first byte, and none is longer than four bytes: so the bytes
// before the start of the last possibly unfinished character decode alike
// whatever follows, and an ASCII byte ends one for certain.
std::size_t decodable_prefix(std::string_view raw) {
  for (std::size_t back = 1; back <= 3 && back <= raw.size(); ++back) {
    const auto b = static_cast<unsigned char>(raw[raw.size() - back]);
    if (b < 0x80) return raw.size() - back + 1;
    if (!is_continuation(b)) return raw.size() - back;
  }
  return raw.size();
}

}  // namespace

std::optional<SourceLines> SourceLines::open(const std::filesystem::path& path, std::size_t chunk) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return SourceLines(std::move(fd), std::max<std::size_t>(chunk, 1));
}

bool SourceLines::read_through(std::size_t k) {
  while (known() <= k && !at_end_) {
    if (!read_chunk()) return false;
  }
  return true;
}

bool SourceLines::read_chunk() {
  const std::size_t kept = raw_.size();
  raw_.resize(kept + chunk_);
  ssize_t n;
  do {
    n = ::read(fd_.get(), raw_.data() + kept, chunk_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    raw_.resize(kept);
    return false;
  }
  raw_.resize(kept + static_cast<std::size_t>(n));
  bytes_read_ += static_cast<std::uint64_t>(n);
  if (n == 0) {
    at_end_ = true;
    fd_.reset();
  }
  const std::size_t cut = at_end_ ? raw_.size() : decodable_prefix(raw_);
  text_ += text::decode_utf8_ignore(std::string_view(raw_).substr(0, cut));
  raw_.erase(0, cut);
  take_lines();
  drop_forgotten_text();
  return true;
}

void SourceLines::forget_before(std::size_t k) {
  forget_to_ = std::max(forget_to_, k);
  const std::size_t drop = std::min(forget_to_ - std::min(forget_to_, first_), lines_.size());
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
  first_ += drop;
  drop_forgotten_text();
}

// Erases the text no kept line needs: everything before the first kept line,
// or when none is kept, before the line not yet whole, and all of that line's
// text searched so far too when it is forgotten (it holds no boundary, so
// what is left is searched alike; the line itself is only counted).
void SourceLines::drop_forgotten_text() {
  std::size_t cut = line_from_;
  if (!lines_.empty()) {
    cut = lines_.front().first;
  } else if (first_ < forget_to_) {
    cut = scanned_;
  }
  if (cut == 0) return;
  if (cut > line_from_) pending_dropped_ = true;
  text_.erase(0, cut);
  for (auto& line : lines_) line.first -= cut;
  line_from_ = line_from_ > cut ? line_from_ - cut : 0;
  scanned_ -= cut;
}

// A line now whole, kept unless it is forgotten (only then are no lines
// kept yet): then it is only counted.
void SourceLines::keep_line(std::size_t offset, std::size_t length) {
  if (lines_.empty() && first_ < forget_to_) {
    ++first_;
  } else {
    lines_.emplace_back(offset, length);
  }
}

// Moves every line that is now whole into lines_: one ended by a boundary,
// or at the end of the file the last one too. A CR at the very end of the
// text so far may be the first half of a CR LF boundary, so its line waits
// for the next chunk.
void SourceLines::take_lines() {
  const std::string_view rest = std::string_view(text_).substr(scanned_);
  const std::vector<std::string_view> with_ends = text::splitlines(rest, true);
  const std::vector<std::string_view> bare = text::splitlines(rest, false);
  const bool cr_last = !at_end_ && !text_.empty() && text_.back() == '\r';
  std::size_t pos = scanned_;
  for (std::size_t i = 0; i < with_ends.size(); ++i) {
    const std::size_t next = pos + with_ends[i].size();
    const bool ended = bare[i].size() < with_ends[i].size();
    if (!at_end_ && (!ended || (cr_last && next == text_.size()))) break;
    keep_line(line_from_, pos + bare[i].size() - line_from_);
    line_from_ = pos = next;
    pending_dropped_ = false;
  }
  // At the end, a last line searched before without a boundary is whole too
  // (also when its text was let go).
  if (at_end_ && (line_from_ < text_.size() || pending_dropped_)) {
    keep_line(line_from_, text_.size() - line_from_);
    line_from_ = text_.size();
    pending_dropped_ = false;
  }
  scanned_ = std::max(line_from_, text_.size() - (cr_last ? 1 : 0));
}

}  // namespace quorvel::packwright
