// Whole-file reading, atomic whole-file writing (temporary file in the
// target's directory, flushed, synced and renamed over the target) and
// single-write line appends.
#include "quorvel/common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>


namespace quorvel::files {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

RenameHook& rename_hook() {
  static RenameHook hook;
  return hook;
}

SyncHook& sync_hook() {
  static SyncHook hook;
  return hook;
}

OpenHook& before_open_hook() {
  static OpenHook hook;
  return hook;
}

// 0 or the errno of flushing the temporary to the disk.
int sync_temporary(int fd, const fs::path& temp) {
  if (const SyncHook& hook = sync_hook()) return hook(fd, temp);
  return ::fsync(fd) == 0 ? 0 : errno;
}

// What stands at an output path decides how it may be replaced: a regular
// file keeps its permission bits, as rewriting it in place would; a link is
// replaced by the new file (renamed over, never written through, so a link
// planted in a cloned tree cannot redirect the write); nothing there gets
// what open(2) would give a new file. Anything else (a device, FIFO,
// socket or directory) is refused before a byte is written.
mode_t mode_for(const fs::path& target) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t fresh = 0666 & ~mask;
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return fresh;
    fail("cannot examine", target, errno);
  }
  if (S_ISREG(st.st_mode)) return st.st_mode & 07777;
  if (S_ISLNK(st.st_mode)) return fresh;
  fail("refusing to replace what is not a regular file", target,
       S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

constexpr std::string_view kTempMark = ".tmp-";

// "<target>.tmp-<pid>-": the prefix of this process's temporaries for
// `target`; the pid lets a later writer tell an abandoned one.
std::string temp_prefix(const fs::path& target) {
  return target.native() + std::string(kTempMark) + std::to_string(::getpid()) + "-";
}

// Removes "<name>.tmp-<pid>-XXXXXX" files beside `target` whose writer is
// gone (killed mid-write, or the machine lost power): nothing else would
// ever remove them, and each can be as large as the output. A temporary of
// a live process, of this one, or anything that is not a regular file is
// left alone. Best effort: errors only leave files behind.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = target.filename().native() + std::string(kTempMark);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6) continue;
    pid_t pid = 0;
    bool digits = dash <= 9;
    for (char c : rest.substr(0, dash)) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == self) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    const fs::path stale = dir / std::string(name);
    struct stat st;
    if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
  }
  ::closedir(d);
}

}  // namespace

namespace {

// Reads `fd` to its end, starting with room for `hint` bytes; -1 and errno
// on failure.
std::ptrdiff_t read_fd(int fd, std::string& data, std::size_t hint) {
  // One spare byte lets the read that finds the end fit without growing.
  data.resize(hint + 1);
  StringRoom room{data};
  const std::ptrdiff_t n = read_to_end(fd, room);
  data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return n;
}

}  // namespace

namespace {

class FilesCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quorvel.files"; }
  std::string message(int v) const override { return v == 2 ? "a symbolic link" : "not a regular file"; }
};

const FilesCategory& files_category() {
  static const FilesCategory category;
  return category;
}

std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }

// Nothing when `st` is a regular file; else why it may not be read.
std::error_code kind_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? errno_code(EISDIR) : not_a_regular_file();
}

// The size of the regular file open on `fd`, as room to read it into; 0
// when it cannot be told (the read loop grows the room as it goes).
std::size_t size_hint(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

// Clears O_NONBLOCK, which only guarded the open: a regular file's reads
// and writes never wait anyway, and the descriptor is then a plain one.
void make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::error_code not_a_regular_file() { return std::error_code(1, files_category()); }

std::error_code a_symbolic_link() { return std::error_code(2, files_category()); }

UniqueFd open_regular(const fs::path& p, std::error_code& ec) {
  ec.clear();
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    ec = errno_code(errno);
    return UniqueFd();
  }
  // Opening a device can itself do something (a tape rewinds); one seen
  // here is never opened.
  if ((ec = kind_error(st))) return UniqueFd();
  if (const OpenHook& hook = before_open_hook()) hook(p);
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    ec = errno_code(errno);
    return fd;
  }
  if (::fstat(fd.get(), &st) != 0) {
    ec = errno_code(errno);
    return UniqueFd();
  }
  if ((ec = kind_error(st))) return UniqueFd();
  make_blocking(fd.get());
  return fd;
}

std::string read_bytes(const fs::path& p) {
  std::error_code ec;
  UniqueFd fd = open_regular(p, ec);
  if (!fd.valid()) throw fs::filesystem_error("cannot open", p, ec);
  std::string data;
  if (read_fd(fd.get(), data, size_hint(fd.get())) < 0) fail("cannot read", p, errno);
  return data;
}

std::optional<std::string> read_regular_file(const fs::path& p) {
  std::error_code ec;
  UniqueFd fd = open_regular(p, ec);
  if (!fd.valid()) return std::nullopt;
  std::string data;
  if (read_fd(fd.get(), data, size_hint(fd.get())) < 0) return std::nullopt;
  return data;
}

std::string read_all(int fd) {
  std::string data;
  if (read_fd(fd, data, size_hint(fd)) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read");
  }
  return data;
}

std::ptrdiff_t read_up_to_at(int fd, char* out, std::size_t length, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, out + got, length - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return std::ptrdiff_t(got);
}

bool read_exactly_at(int fd, char* out, std::size_t length, std::uint64_t offset) {
  const std::ptrdiff_t got = read_up_to_at(fd, out, length, offset);
  if (got < 0) return false;
  if (std::size_t(got) < length) {
    errno = 0;  // the file ended first
    return false;
  }
  return true;
}

std::string read_stdin() {
  std::string data;
  if (read_fd(STDIN_FILENO, data, 0) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read standard input");
  }
  return data;
}

void write_atomic_stream(const fs::path& target, const std::function<void(std::FILE*)>& fill) {
  const fs::path& dest = target;
  const mode_t mode = mode_for(dest);
  std::string tmp = temp_prefix(dest) + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create temporary file for", dest, errno);
  const fs::path tmp_path(tmp);

  std::FILE* f = nullptr;
  auto abandon = [&](int err) {
    if (f != nullptr) {
      std::fclose(f);
    } else {
      ::close(fd);
    }
    ::unlink(tmp.c_str());
    fail("cannot write", dest, err);
  };

  if (::fchmod(fd, mode) != 0) abandon(errno);
  f = ::fdopen(fd, "wb");
  if (f == nullptr) abandon(errno);
  try {
    errno = 0;
    fill(f);
  } catch (...) {
    std::fclose(f);
    ::unlink(tmp.c_str());
    throw;
  }
  if (std::fflush(f) != 0) abandon(errno);
  if (std::ferror(f)) abandon(errno != 0 ? errno : EIO);
  if (const int err = sync_temporary(::fileno(f), tmp_path); err != 0) abandon(err);
  int closed = std::fclose(f);
  f = nullptr;
  fd = -1;
  if (closed != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    fail("cannot write", dest, err);
  }

  int err = 0;
  if (const RenameHook& hook = rename_hook()) {
    err = hook(tmp_path, dest);
  } else if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(tmp.c_str());
    fail("cannot replace", dest, err);
  }
  remove_stale_temporaries(dest);
}

void check_replaceable(const fs::path& target) { (void)mode_for(target); }

void write_atomic(const fs::path& target, std::string_view data) {
  write_atomic_stream(target, [&](std::FILE* f) {
    // A short write sets the stream's error flag, which is checked after the fill.
    if (!data.empty()) (void)std::fwrite(data.data(), 1, data.size(), f);
  });
}

void set_rename_hook_for_testing(RenameHook hook) {
  rename_hook() = std::move(hook);
}

void set_sync_hook_for_testing(SyncHook hook) { sync_hook() = std::move(hook); }

void set_before_open_hook_for_testing(OpenHook hook) { before_open_hook() = std::move(hook); }

void append_line(const fs::path& p, std::string_view line) {
  // A FIFO or device seen here is refused before it is opened, one swapped
  // in since as soon as it is: what open() found decides, not its flags.
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (const std::error_code ec = kind_error(st)) throw fs::filesystem_error("cannot append to", p, ec);
  }
  // A link planted where the log belongs would carry the line wherever it
  // points, outside the data directory: the open takes the log only where
  // it stands (a link there fails with ELOOP, told apart from a loop of
  // links among the directories by a look at the entry itself).
  UniqueFd fd(::open(p.c_str(),
                     O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ELOOP && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw fs::filesystem_error("cannot append to", p, a_symbolic_link());
    }
    fail("cannot open", p, err);
  }
  if (::fstat(fd.get(), &st) != 0) fail("cannot append to", p, errno);
  if (const std::error_code ec = kind_error(st)) throw fs::filesystem_error("cannot append to", p, ec);
  make_blocking(fd.get());
  // Appenders that use this function take turns, so the size seen here is
  // where this line starts and a failed write can be cut off again without
  // cutting another writer's line.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) fail("cannot lock", p, errno);
  }
  if (::fstat(fd.get(), &st) != 0) fail("cannot append to", p, errno);
  const off_t before = st.st_size;
  // A log that another writer left without a final line feed would glue
  // this line to its last one, and both would be lost to a reader.
  std::string data;
  char last = '\n';
  if (before > 0 && ::pread(fd.get(), &last, 1, before - 1) != 1) last = '\n';
  if (last != '\n') data += '\n';
  data.append(line);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // A torn line would stay, and the next append would be glued to it:
      // leave the log as it was. The write's error is the one reported.
      [[maybe_unused]] const int cut = ::ftruncate(fd.get(), before);
      fail("cannot append to", p, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd.release()) != 0) fail("cannot append to", p, errno);
}

}  // namespace quorvel::files

namespace quorvel::files {

DirLock::DirLock(const fs::path& dir) {
  fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace quorvel::files
