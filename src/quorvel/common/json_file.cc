// File input for the JSON reader: opening a document the one safe way,
// the window a regular file is parsed through, the whole-file buffer (on
// huge pages when large) for anything else, and texts read back on demand.
#include "quorvel/common/json.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "quorvel/common/files.h"
#include "quorvel/common/json_file_internal.h"
#include "quorvel/common/json_internal.h"

namespace quorvel::json {

namespace {

// errno 0 means no read failed but the file ended first: it was cut short
// since it was parsed (a span read back from it).
[[noreturn]] void read_failed(const std::filesystem::path& path) {
  const int err = errno;
  throw ParseError("cannot read " + path.string() + ": " +
                   (err == 0 ? std::string("the file ended early") : std::string(std::strerror(err))));
}

// The regular file at `path`, opened the one safe way (files::open_regular):
// a FIFO or device planted where a document should be is refused with a
// ParseError ("not a regular file"), like a file that cannot be read.
files::UniqueFd open_document(const std::filesystem::path& path) {
  std::error_code ec;
  files::UniqueFd f = files::open_regular(path, ec);
  if (!f.valid()) throw ParseError("cannot read " + path.string() + ": " + ec.message());
  return f;
}

}  // namespace

namespace detail {

void FileWindow::refill(std::size_t from) {
  if (from < offset_) throw std::logic_error("json: a window refilled from before its start");
  const std::size_t drop = from - offset_;
  if (drop > 0) {
    std::memmove(buf_.get(), buf_.get() + drop, filled_ - drop);
    filled_ -= drop;
    checked_ -= drop;
    offset_ = from;
  } else if (filled_ == cap_) {
    std::unique_ptr<char[]> bigger(new char[cap_ * 2]);
    std::memcpy(bigger.get(), buf_.get(), filled_);
    buf_ = std::move(bigger);
    cap_ *= 2;
  }
  while (filled_ < cap_ && !eof_) {
    const ssize_t n = ::read(fd_, buf_.get() + filled_, cap_ - filled_);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_failed(name_);
    }
    if (n == 0) eof_ = true;
    filled_ += std::size_t(n);
  }
  // A character cut by the end of the buffer is checked with its rest.
  std::size_t whole = filled_;
  for (std::size_t i = filled_; !eof_ && i > checked_ && i + 4 > filled_;) {
    const auto c = static_cast<unsigned char>(buf_[--i]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > filled_) whole = i;
    break;
  }
  if (!simdjson::validate_utf8(buf_.get() + checked_, whole - checked_)) throw Fallback{};
  checked_ = whole;
}

}  // namespace detail

namespace {

// Read buffer for a whole file. Large files go into an anonymous mapping
// with transparent huge pages requested: reading a graph of hundreds of MB
// into 4 KiB pages spent as much time in page faults as the parse itself
// (json_bench --rss). The file is read, not mapped, so a file truncated
// by another process while we parse cannot fault.
class FileBuffer {
 public:
  explicit FileBuffer(std::size_t size_hint) { reserve(std::max<std::size_t>(size_hint + 1, 4096)); }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer() { release(); }

  char* data() { return data_; }
  bool mapped() const { return mapped_; }
  std::size_t capacity() const { return cap_; }
  void grow(std::size_t used) {
    FileBuffer bigger(cap_ * 2);
    std::memcpy(bigger.data_, data_, used);
    std::swap(data_, bigger.data_);
    std::swap(cap_, bigger.cap_);
    std::swap(mapped_, bigger.mapped_);
  }

 private:
  static constexpr std::size_t kHuge = std::size_t(2) << 20;

  void reserve(std::size_t n) {
    if (n >= kHuge) {
      const std::size_t len = (n + kHuge - 1) / kHuge * kHuge;
      void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        ::madvise(p, len, MADV_HUGEPAGE);  // a hint; ignored where unsupported
        data_ = static_cast<char*>(p);
        cap_ = len;
        mapped_ = true;
        return;
      }
    }
    data_ = new char[n];
    cap_ = n;
  }
  void release() {
    if (mapped_) {
      ::munmap(data_, cap_);
    } else {
      delete[] data_;
    }
  }

  char* data_ = nullptr;
  std::size_t cap_ = 0;
  bool mapped_ = false;
};

// The whole text from where `fd` stands, read into one buffer.
Value parse_whole(int fd, const std::filesystem::path& path, const ParseOptions& opts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) read_failed(path);
  // Sized from fstat; grows only if the file grew since.
  FileBuffer buf(st.st_size > 0 ? std::size_t(st.st_size) : 0);
  const std::ptrdiff_t n = files::read_to_end(fd, buf);
  if (n < 0) read_failed(path);
  const std::size_t len = std::size_t(n);
  return detail::parse_text(std::string_view(buf.data(), len), opts, buf.mapped());
}


// The window a regular file is parsed through: small enough to stay in the
// caches and to be a small part of a small graph's peak (a 4 MiB window put
// 3 MiB more on the 10 MiB python graph's prime), large enough that refills
// (a read and a move of the step under way) are rare.
constexpr std::size_t kWindow = std::size_t(1) << 20;

// `fd` is open at the start of the regular file `name`.
Value parse_through_window(int fd, const std::filesystem::path& name, const ParseOptions& opts,
                           std::size_t capacity) {
  try {
    // Room for a byte-order mark and then some.
    detail::FileWindow window(fd, name, std::max<std::size_t>(capacity, 8));
    window.refill(0);
    return detail::parse_window(window, opts);
  } catch (const detail::Fallback&) {
  }
  // The input is at fault somewhere: the whole-file reader, which checks
  // the encoding of all of it before its grammar, says what and where. It
  // only checks, so the caller's sink and filter see nothing twice.
  if (::lseek(fd, 0, SEEK_SET) != 0) read_failed(name);
  ParseOptions check;
  check.skip_bom = opts.skip_bom;
  check.invalid_utf8 = opts.invalid_utf8;
  check.keep_member = [](int, std::string_view) { return false; };
  parse_whole(fd, name, check);
  throw ParseError("the file changed while it was read: " + name.string());
}

// A regular file read from its start goes through a window; anything else
// (a pipe, a descriptor moved on) is read whole. So is a text whose invalid
// UTF-8 is to be replaced, which moves what follows.
Value parse_opened(int fd, const std::filesystem::path& name, const ParseOptions& opts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) read_failed(name);
  if (!S_ISREG(st.st_mode) || opts.invalid_utf8 != ParseOptions::Utf8::Strict || ::lseek(fd, 0, SEEK_CUR) != 0)
    return parse_whole(fd, name, opts);
  return parse_through_window(fd, name, opts, std::min(std::size_t(st.st_size) + 1, kWindow));
}

}  // namespace

namespace detail {

Value parse_file_through_window(const std::filesystem::path& path, const ParseOptions& opts,
                                std::size_t window) {
  files::UniqueFd f = open_document(path);
  return parse_through_window(f.get(), path, opts, window);
}

}  // namespace detail

Value parse_file(const std::filesystem::path& path, const ParseOptions& opts) {
  files::UniqueFd f = open_document(path);
  return parse_opened(f.get(), path, opts);
}

Value parse_fd(int fd, const std::filesystem::path& path, const ParseOptions& opts) {
  return parse_opened(fd, path, opts);
}

// Texts read back on demand from the file a parse left them in.

DeferredTexts::DeferredTexts() = default;
DeferredTexts::DeferredTexts(DeferredTexts&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), spans_(std::move(o.spans_)) {}
DeferredTexts& DeferredTexts::operator=(DeferredTexts&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    spans_ = std::move(o.spans_);
  }
  return *this;
}
DeferredTexts::~DeferredTexts() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> DeferredTexts::text_of(std::string_view s) const {
  const std::optional<std::size_t> i = deferred_index(s);
  if (!i || *i >= spans_.size() || fd_ < 0) return std::nullopt;
  return std::move(value_at(spans_[*i]).as_string());
}

std::string DeferredTexts::read_span(ParseOptions::Span span) const {
  if (fd_ < 0) throw ParseError("no parsed file to read back from");
  std::string literal(span.length, '\0');
  if (!files::read_exactly_at(fd_, literal.data(), span.length, span.offset)) read_failed(path_);
  return literal;
}

Value DeferredTexts::value_at(ParseOptions::Span span) const {
  // The text was checked when the file was parsed; parsed alone it gives
  // exactly the value a full parse would have held there.
  return parse(read_span(span));
}

void DeferredTexts::restore(Value& v) const {
  switch (v.kind()) {
    case Kind::String:
      if (std::optional<std::string> text = text_of(v.as_string())) v = Value(std::move(*text));
      return;
    case Kind::Array:
      for (Value& item : v.as_array()) restore(item);
      return;
    case Kind::Object:
      for (auto& item : v.as_object()) restore(item.second);
      return;
    default:
      return;
  }
}

Value parse_file_deferred(const std::filesystem::path& path, ParseOptions opts, std::string_view key,
                          DeferredTexts& texts) {
  texts = DeferredTexts();
  files::UniqueFd f = open_document(path);
  opts.defer_key = key;
  opts.deferred = &texts.spans_;
  Value v = parse_opened(f.get(), path, opts);
  texts.fd_ = f.release();
  texts.path_ = path;
  return v;
}

}  // namespace quorvel::json
