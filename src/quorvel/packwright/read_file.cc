// Non-blocking whole-file read of regular files only.
#include "quorvel/packwright/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::packwright {

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st;
  // fstat checks the descriptor already opened, so the regular-file test and the read are about
  // the same file.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    // The size only reserves space; the loop reads until end of file whether the file has grown or
    // shrunk since.
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) { data.append(buf, static_cast<std::size_t>(n)); continue; }
      // Only a zero read (end of file) sets the result, so any other read error returns nullopt
      // and discards the bytes read so far.
      if (n == 0) { out = std::move(data); break; }
      if (errno == EINTR) continue;
      break;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace quorvel::packwright
