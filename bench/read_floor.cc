// The read floor of a scan: walks a tree (links not followed) and reads
// every regular file under 300,000 bytes into one reused buffer, single-
// threaded. Prints "<files> <bytes>" so the bench can report corpus sizes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::vector<char> buf(300000);
  unsigned long long files = 0, bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[1], ec), end; it != end; it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size < 300000) {
      ssize_t n;
      while ((n = ::read(fd, buf.data(), buf.size())) > 0) bytes += std::size_t(n);
      ++files;
    }
    ::close(fd);
  }
  std::printf("%llu %llu\n", files, bytes);
  return 0;
}
