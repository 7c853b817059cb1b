// Tests for whole-file reading, atomic writing (including a rename that
// fails and a fill that throws: the old file survives, no temporary stays;
// links and special files at the target; abandoned temporaries), line
// appends and the directory lock.
#include "quorvel/common/files.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quorvel::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_rename_hook_for_testing(nullptr);
    set_sync_hook_for_testing(nullptr);
    set_before_open_hook_for_testing(nullptr);
  }
  // Names in the directory, to show that no temporary file was left.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  quorvel::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, ReadBytesReturnsExactBytesAndThrowsWithErrno) {
  const std::string data("a\0b\r\n\xff", 6);
  write_atomic(dir_ / "f", data);
  EXPECT_EQ(read_bytes(dir_ / "f"), data);
  write_atomic(dir_ / "empty", "");
  EXPECT_EQ(read_bytes(dir_ / "empty"), "");
  try {
    read_bytes(dir_ / "missing");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  EXPECT_THROW(read_bytes(dir_), fs::filesystem_error);  // a directory
}

TEST_F(FilesTest, ReadRegularFileReadsFilesAndSkipsEverythingElseWithoutBlocking) {
  write_atomic(dir_ / "f", std::string("a\0b", 3));
  fs::create_symlink("f", dir_ / "link");
  EXPECT_EQ(read_regular_file(dir_ / "f"), std::string("a\0b", 3));
  EXPECT_EQ(read_regular_file(dir_ / "link"), std::string("a\0b", 3));
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const quorvel::testing::HangGuard guard;
  EXPECT_EQ(read_regular_file(dir_ / "fifo"), std::nullopt);  // no writer: must not hang
  EXPECT_EQ(read_regular_file(dir_), std::nullopt);
  EXPECT_EQ(read_regular_file(dir_ / "missing"), std::nullopt);
}

TEST_F(FilesTest, WriteAtomicReplacesWholeFileWithNormalMode) {
  write_atomic(dir_ / "g.json", "first version, longer");
  write_atomic(dir_ / "g.json", "second");
  EXPECT_EQ(read_bytes(dir_ / "g.json"), "second");
  EXPECT_EQ(names(), std::vector<std::string>{"g.json"});

  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "g.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FilesTest, RewriteKeepsTheExistingFilesMode) {
  write_atomic(dir_ / "private", "a");
  fs::permissions(dir_ / "private", fs::perms::owner_read | fs::perms::owner_write);
  write_atomic(dir_ / "private", "b");
  EXPECT_EQ(fs::status(dir_ / "private").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FilesTest, FailedRenameKeepsOldContentAndRemovesTemporary) {
  write_atomic(dir_ / "g.json", "old graph");
  fs::path seen_from;
  set_rename_hook_for_testing([&](const fs::path& from, const fs::path& to) {
    seen_from = from;
    EXPECT_EQ(to, dir_ / "g.json");
    EXPECT_EQ(read_bytes(from), "new graph");  // written whole before the rename
    return ENOSPC;
  });
  try {
    write_atomic(dir_ / "g.json", "new graph");
    ADD_FAILURE() << "no error for a failed rename";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), ENOSPC);
  }
  EXPECT_EQ(seen_from.parent_path(), dir_);  // temporary beside the target
  EXPECT_EQ(read_bytes(dir_ / "g.json"), "old graph");
  EXPECT_EQ(names(), std::vector<std::string>{"g.json"});
}

TEST_F(FilesTest, FailedSyncKeepsOldContentAndRemovesTemporary) {
  write_atomic(dir_ / "g.json", "old graph");
  bool renamed = false;
  set_rename_hook_for_testing([&](const fs::path&, const fs::path&) {
    renamed = true;
    return 0;
  });
  fs::path synced;
  set_sync_hook_for_testing([&](int fd, const fs::path& temp) {
    synced = temp;
    EXPECT_GE(fd, 0);
    EXPECT_EQ(read_bytes(temp), "new graph");  // flushed before the sync
    return EIO;
  });
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "write_atomic_stream" : "write_atomic");
    try {
      if (streamed) {
        write_atomic_stream(dir_ / "g.json", [](std::FILE* f) { std::fputs("new graph", f); });
      } else {
        write_atomic(dir_ / "g.json", "new graph");
      }
      ADD_FAILURE() << "no error for a failed sync";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), EIO);
      EXPECT_EQ(e.path1(), dir_ / "g.json");
    }
    EXPECT_EQ(synced.parent_path(), dir_);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(read_bytes(dir_ / "g.json"), "old graph");
    EXPECT_EQ(names(), std::vector<std::string>{"g.json"});
  }
}

TEST_F(FilesTest, ThrowingFillKeepsOldContentAndRemovesTemporary) {
  write_atomic(dir_ / "g.json", "old graph");
  EXPECT_THROW(write_atomic_stream(dir_ / "g.json",
                                   [](std::FILE* f) {
                                     std::fputs("half a gra", f);
                                     throw std::runtime_error("serialiser failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(read_bytes(dir_ / "g.json"), "old graph");
  EXPECT_EQ(names(), std::vector<std::string>{"g.json"});
}

TEST_F(FilesTest, StreamWriteAndErrors) {
  write_atomic_stream(dir_ / "s.txt", [](std::FILE* f) {
    for (int i = 0; i < 3; ++i) std::fprintf(f, "line %d\n", i);
  });
  EXPECT_EQ(read_bytes(dir_ / "s.txt"), "line 0\nline 1\nline 2\n");

  EXPECT_THROW(write_atomic(dir_ / "no/such/dir/f", "x"), fs::filesystem_error);
  fs::create_directory(dir_ / "adir");
  EXPECT_THROW(write_atomic(dir_ / "adir", "x"), fs::filesystem_error);  // target is a directory
  EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
  EXPECT_EQ(names(), (std::vector<std::string>{"adir", "s.txt"}));
}

TEST_F(FilesTest, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  // A cloned tree can plant a link where an output goes; writing through it
  // would overwrite whatever file the link names.
  fs::create_directory(dir_ / "elsewhere");
  write_atomic(dir_ / "elsewhere/precious", "keep me");
  fs::permissions(dir_ / "elsewhere/precious", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("elsewhere/precious", dir_ / "g.json");
  fs::create_symlink("elsewhere/missing", dir_ / "dangling.json");
  write_atomic(dir_ / "g.json", "new");
  write_atomic(dir_ / "dangling.json", "fresh");
  EXPECT_FALSE(fs::is_symlink(dir_ / "g.json"));
  EXPECT_EQ(read_bytes(dir_ / "g.json"), "new");
  EXPECT_EQ(read_bytes(dir_ / "elsewhere/precious"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/missing"));
  EXPECT_EQ(read_bytes(dir_ / "dangling.json"), "fresh");
  // The new file does not take the link target's permissions.
  EXPECT_NE(fs::status(dir_ / "g.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FilesTest, RefusesToReplaceWhatIsNotARegularFileOrLink) {
  // A FIFO at the target also must not be opened: that would hang.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "adir");
  struct Case {
    const char* name;
    int err;
  };
  for (const Case& c : {Case{"fifo", EINVAL}, Case{"adir", EISDIR}}) {
    try {
      write_atomic(dir_ / c.name, "x");
      ADD_FAILURE() << c.name << " was replaced";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), c.err) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
  EXPECT_EQ(names(), (std::vector<std::string>{"adir", "fifo"}));
}

// The pid of a process that has ended.
pid_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(FilesTest, TemporaryCarriesThePidAndStaleOnesOfDeadWritersAreRemoved) {
  const std::string own = "g.json.tmp-" + std::to_string(::getpid()) + "-";
  std::string seen_from;
  set_rename_hook_for_testing([&](const fs::path& from, const fs::path& to) {
    seen_from = from.filename();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  });
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getppid());
  for (const std::string& name : std::vector<std::string>{
           "g.json.tmp-" + dead + "-a1B2c3",      // abandoned: removed
           "g.json.tmp-" + live + "-a1B2c3",      // its writer still runs
           "other.json.tmp-" + dead + "-a1B2c3",  // another target's
           "g.json.tmp-" + dead + "-short",       // not a temporary's name
           "g.json.tmpXXXXXX",
       }) {
    write_atomic(dir_ / name, "partial");
  }
  write_atomic(dir_ / "g.json", "graph");
  EXPECT_EQ(seen_from.substr(0, own.size()), own);
  EXPECT_EQ(seen_from.size(), own.size() + 6);
  std::vector<std::string> kept = {"g.json", "g.json.tmp-" + live + "-a1B2c3",
                                   "other.json.tmp-" + dead + "-a1B2c3",
                                   "g.json.tmp-" + dead + "-short", "g.json.tmpXXXXXX"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(), kept);
}

TEST_F(FilesTest, DirLockExcludesOtherLockersUntilReleased) {
  auto try_lock = [&] {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
  };
  {
    DirLock lock(dir_);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(try_lock());
  }
  EXPECT_TRUE(try_lock());
  EXPECT_FALSE(DirLock(dir_ / "missing").held());  // no lock, no error
}

// A FIFO, a device or a directory where a file is expected, as a planted
// link would put them there: every reader refuses it by name, none blocks
// on the FIFO or reads on into the device, and the appender reports the
// refusal instead of writing its line into nothing.
TEST_F(FilesTest, WhatIsNotARegularFileIsRefusedByEveryReaderAndTheAppender) {
  const quorvel::testing::HangGuard guard;
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to-fifo");
  // A device that ends at once: a reader that took it would read nothing,
  // where its endless neighbour /dev/zero would eat the memory.
  fs::create_symlink("/dev/null", dir_ / "to-device");
  fs::create_directory(dir_ / "adir");
  struct Case {
    const char* name;
    std::error_code why;
  };
  for (const Case& c : {Case{"fifo", not_a_regular_file()}, Case{"to-fifo", not_a_regular_file()},
                        Case{"to-device", not_a_regular_file()},
                        Case{"adir", std::make_error_code(std::errc::is_a_directory)}}) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / c.name;
    std::error_code ec;
    EXPECT_FALSE(open_regular(p, ec).valid());
    EXPECT_EQ(ec, c.why);
    EXPECT_EQ(read_regular_file(p), std::nullopt);
    try {
      read_bytes(p);
      ADD_FAILURE() << "read";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), c.why);
    }
    try {
      append_line(p, "{\"a\": 1}\n");
      ADD_FAILURE() << "appended";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), c.why);
    }
  }
  EXPECT_EQ(not_a_regular_file().message(), "not a regular file");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// What a path names may change between the look and the open (a link
// retargeted meanwhile): a FIFO swapped in then is opened without waiting
// for a writer, and refused once open. The hook makes the swap at that
// moment; should the open wait, a writer coming after half a second lets
// it return, so the test fails instead of hanging.
TEST_F(FilesTest, AFifoSwappedInBeforeTheOpenIsRefusedWithoutWaitingForAWriter) {
  write_atomic(dir_ / "f", "data");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("f", dir_ / "link");
  set_before_open_hook_for_testing([&](const fs::path&) {
    fs::create_symlink("fifo", dir_ / "link.new");
    fs::rename(dir_ / "link.new", dir_ / "link");
  });
  std::error_code ec;
  std::future<bool> opened =
      std::async(std::launch::async, [&] { return open_regular(dir_ / "link", ec).valid(); });
  if (opened.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waited for a writer";
    while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const UniqueFd writer(::open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  EXPECT_FALSE(opened.get());
  EXPECT_EQ(ec, not_a_regular_file());
}

TEST_F(FilesTest, AppendLineCreatesAndAppends) {
  append_line(dir_ / "log.jsonl", "{\"a\": 1}\n");
  append_line(dir_ / "log.jsonl", "{\"b\": 2}\n");
  EXPECT_EQ(read_bytes(dir_ / "log.jsonl"), "{\"a\": 1}\n{\"b\": 2}\n");
  EXPECT_THROW(append_line(dir_ / "missing/log.jsonl", "x\n"), fs::filesystem_error);
}

// A link where the log belongs is refused, whether what it names is a
// regular file or missing: the line would land wherever the link points.
TEST_F(FilesTest, AppendLineNeverWritesThroughALink) {
  write_atomic(dir_ / "outside.jsonl", "{\"a\": 1}\n");
  fs::create_symlink("outside.jsonl", dir_ / "to-file");
  fs::create_symlink("missing.jsonl", dir_ / "dangling");
  for (const char* name : {"to-file", "dangling"}) {
    try {
      append_line(dir_ / name, "{\"b\": 2}\n");
      ADD_FAILURE() << name;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), a_symbolic_link()) << name;
    }
  }
  EXPECT_EQ(a_symbolic_link().message(), "a symbolic link");
  EXPECT_EQ(read_bytes(dir_ / "outside.jsonl"), "{\"a\": 1}\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing.jsonl"));
}

TEST_F(FilesTest, AppendToALogWithoutFinalLineFeedStartsANewLine) {
  write_atomic(dir_ / "log.jsonl", "{\"a\": 1}");
  append_line(dir_ / "log.jsonl", "{\"b\": 2}\n");
  EXPECT_EQ(read_bytes(dir_ / "log.jsonl"), "{\"a\": 1}\n{\"b\": 2}\n");
}

// Appends `line` to `log` in a child process whose files may not grow past
// `limit` bytes (a full disk, in effect); true when the append failed.
bool append_failed_with_limit(const fs::path& log, const std::string& line, rlim_t limit) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    try {
      append_line(log, line);
    } catch (const fs::filesystem_error& e) {
      ::_exit(e.code().value() == EFBIG ? 3 : 4);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

TEST_F(FilesTest, AFailedAppendLeavesTheLogAsItWas) {
  // The line fits only in part: the first write(2) stores 8 bytes, the next fails.
  write_atomic(dir_ / "log.jsonl", "{\"a\":1}\n");
  EXPECT_TRUE(append_failed_with_limit(dir_ / "log.jsonl", "{\"b\": \"long enough\"}\n", 16));
  EXPECT_EQ(read_bytes(dir_ / "log.jsonl"), "{\"a\":1}\n");
  append_line(dir_ / "log.jsonl", "{\"c\": 3}\n");
  EXPECT_EQ(read_bytes(dir_ / "log.jsonl"), "{\"a\":1}\n{\"c\": 3}\n");
}

}  // namespace
}  // namespace quorvel::files

namespace quorvel::files {
namespace {

TEST(ReadAll, ReadsAPipeToItsEndAcrossManyReadsAndOwnsTheDescriptor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  UniqueFd in(p[0]);
  // More than one read and more than the first room, written by a child so
  // the pipe's own buffer does not block the writer.
  const std::string data(300000, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(p[0]);
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(p[1], data.data() + done, data.size() - done);
      if (n <= 0) ::_exit(1);
      done += std::size_t(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  EXPECT_EQ(read_all(in.get()), data);
  ::waitpid(child, nullptr, 0);

  const int fd = in.get();
  UniqueFd moved(std::move(in));
  EXPECT_FALSE(in.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(moved.get(), fd);
  moved.reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by its owner
  EXPECT_THROW(read_all(fd), std::system_error);
}

}  // namespace
}  // namespace quorvel::files
