// File reading and whole-file writing. Every file the system writes whole is
// written to a temporary file in the target's directory and renamed over it,
// so a crash or full disk never leaves a half-written file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::files {

namespace fs = std::filesystem;

// Owns one open file descriptor and closes it when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The reason open_regular gives for a file that is there but is neither a
// regular file nor a directory (a FIFO, a device, a socket): its message is
// "not a regular file".
std::error_code not_a_regular_file();

// The reason append_line gives for a symbolic link where the file should
// be: its message is "a symbolic link".
std::error_code a_symbolic_link();

// Opens the regular file at `p` (links followed) for reading: the one way
// in to every file that a project, a graph or a data directory holds, all
// of which may have been planted. Nothing but a regular file is opened or
// read: a FIFO would hold the reader until a writer came, and a device
// (a link to /dev/zero) would never end. What `p` names is looked at first,
// so a device seen there is never opened; the open itself never blocks, and
// what was opened is checked again (the entry may be swapped in between).
// Returns the descriptor, positioned at the start; on failure an invalid
// one, with `ec` set to the errno of the failed call, EISDIR for a
// directory, or not_a_regular_file().
UniqueFd open_regular(const fs::path& p, std::error_code& ec);

// The whole regular file at `p` (through open_regular); throws
// fs::filesystem_error on failure, among it a file that is not regular.
std::string read_bytes(const fs::path& p);

// The bytes of the regular file at `p` (links followed), or nullopt when it
// cannot be opened or read or is not a regular file (open_regular). For
// optional inputs whose read failures mean "not there".
std::optional<std::string> read_regular_file(const fs::path& p);

// The one read loop: reads `fd` to its end into a buffer the caller owns.
// `buf` offers `char* data()`, `std::size_t capacity()` (bytes usable from
// data()) and `void grow(std::size_t len)` (make room beyond `len` bytes,
// keeping them). Retries interrupted reads. Returns the number of bytes
// read, or -1 with errno set when a read fails.
template <class Buffer>
std::ptrdiff_t read_to_end(int fd, Buffer& buf) {
  std::size_t len = 0;
  for (;;) {
    if (len == buf.capacity()) buf.grow(len);
    const ssize_t n = ::read(fd, buf.data() + len, buf.capacity() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return static_cast<std::ptrdiff_t>(len);
    len += static_cast<std::size_t>(n);
  }
}

// A string as read room for read_to_end: its size is the usable room
// (callers trim or remember the length read), doubled (by 64 KiB at least)
// when full.
struct StringRoom {
  std::string& s;
  char* data() { return s.data(); }
  std::size_t capacity() const { return s.size(); }
  void grow(std::size_t) { s.resize(s.size() + (s.size() < 65536 ? 65536 : s.size())); }
};

// Everything left to read on `fd`. Throws std::system_error on failure.
std::string read_all(int fd);

// Reads exactly `length` bytes at `offset` of `fd` into `out` (retrying
// short reads and interruptions); false when the file ends first or a read
// fails (errno tells which, 0 for the early end).
bool read_exactly_at(int fd, char* out, std::size_t length, std::uint64_t offset);

// Reads up to `length` bytes at `offset` of `fd` into `out` (retrying short
// reads and interruptions): the number read, fewer only where the file
// ends, or -1 with errno set when a read fails.
std::ptrdiff_t read_up_to_at(int fd, char* out, std::size_t length, std::uint64_t offset);

// Everything on standard input. Throws std::system_error on failure.
std::string read_stdin();

// Writes `data` atomically to `target`: a temporary "<target>.tmp-<pid>-XXXXXX"
// beside it, renamed over it. A symbolic link at `target` is replaced, never
// written through; an existing `target` that is neither a regular file nor
// a link (a directory, device, FIFO or socket) is refused with
// fs::filesystem_error before anything is written. Throws
// fs::filesystem_error; on any failure the previous file is left untouched
// and the temporary removed. After a successful write, temporaries of
// `target` left by processes that no longer exist are removed.
void write_atomic(const fs::path& target, std::string_view data);

// Throws fs::filesystem_error when `target` exists and is neither a regular
// file nor a symbolic link: the test write_atomic makes, for callers that
// refuse such an output before doing any work. A missing target passes.
void check_replaceable(const fs::path& target);

// Streams into a temporary file via `fill(FILE*)`, then renames it over
// `target`. Same guarantees as write_atomic.
void write_atomic_stream(const fs::path& target, const std::function<void(std::FILE*)>& fill);

// Test hook: when set, called instead of rename(2); lets tests simulate a
// failing rename. Returns 0 or an errno value.
using RenameHook = std::function<int(const fs::path& from, const fs::path& to)>;
void set_rename_hook_for_testing(RenameHook hook);

// Test hook: when set, called instead of fsync(2) on the open temporary
// (`fd`, named `temp`) before it is renamed; lets tests simulate a disk that
// fails to flush. Returns 0 or an errno value.
using SyncHook = std::function<int(int fd, const fs::path& temp)>;
void set_sync_hook_for_testing(SyncHook hook);

// Test hook: when set, called by open_regular with the path it was given
// after it has examined what the path names and before it opens it; lets
// tests swap the entry at that moment rather than by a timing race.
using OpenHook = std::function<void(const fs::path& p)>;
void set_before_open_hook_for_testing(OpenHook hook);

// Appends `line` (which should end with "\n") in O_APPEND mode under an
// exclusive flock of the file, so concurrent appenders interleave whole
// lines only. Only a regular file is appended to, created when missing: a
// line written into a FIFO or a device would be gone while the append
// seemed to succeed, so anything else is refused with fs::filesystem_error
// (not_a_regular_file(), or EISDIR) before a byte is written. A symbolic
// link at `p` is never written through: a planted one would carry the line
// anywhere it points (a_symbolic_link(); a link to a FIFO, device or
// directory gets that refusal instead). A file not ending in "\n" gets one
// first. A failed write (a full disk) truncates the file back to its size
// before the append, so no torn line is left; the error is thrown as
// fs::filesystem_error.
void append_line(const fs::path& p, std::string_view line);

// Holds an exclusive advisory lock (flock) on a directory while it lives,
// so that runs writing one set of files there (a graph and its index) take
// turns instead of interleaving. Waits for the lock. A directory that cannot
// be opened or locked is written without the lock: the lock only orders
// writers, each write is atomic on its own.
class DirLock {
 public:
  explicit DirLock(const fs::path& dir);
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace quorvel::files
