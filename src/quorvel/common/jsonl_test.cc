// Reading the one-object-per-line logs.
#include "quorvel/common/jsonl.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace quorvel::jsonl {
namespace {

namespace fs = std::filesystem;

class JsonlLog : public ::testing::Test {
 protected:
  fs::path write(const std::string& bytes) {
    fs::path p = dir_ / "log.jsonl";
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The records as one compact line, for short expectations.
  static std::string read(const fs::path& p) {
    return json::dumps(json::Value(read_objects(p)), json::Style::OneLine);
  }
  quorvel::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(JsonlLog, SplitsAtEveryLineBoundaryAndSkipsWhatIsNotARecord) {
  const struct {
    const char* bytes;
    const char* expected;
  } cases[] = {
      {"{\"a\": 1}\r\n{\"a\": 2}", "[{\"a\": 1}, {\"a\": 2}]"},  // CR LF, no final LF
      {"{\"a\": 1}\r{\"a\": 2}\x0b{\"a\": 3}\x0c{\"a\": 4}", "[{\"a\": 1}, {\"a\": 2}, {\"a\": 3}, {\"a\": 4}]"},
      {"{\"a\": 1}\x1c{\"a\": 2}\x1d{\"a\": 3}\x1e{\"a\": 4}", "[{\"a\": 1}, {\"a\": 2}, {\"a\": 3}, {\"a\": 4}]"},
      // NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR split a record in two halves.
      {"{\"a\": \"x\xc2\x85y\"}\n{\"a\": 2}", "[{\"a\": 2}]"},
      {"{\"a\": 1}\xe2\x80\xa8{\"a\": 2}\xe2\x80\xa9{\"a\": 3}", "[{\"a\": 1}, {\"a\": 2}, {\"a\": 3}]"},
      // A byte-order mark is not removed: its line is not JSON.
      {"\xef\xbb\xbf{\"a\": 1}\n{\"a\": 2}\n", "[{\"a\": 2}]"},
      // Blank lines, JSON white space around a record, two values, a bad line.
      {"\n  \t\n\xc2\xa0\n \t{\"a\": 1}\t \n{} {}\n{\"a\"\n{\"b\": 2}\n", "[{\"a\": 1}, {\"b\": 2}]"},
      // No-break space around a record is not JSON white space.
      {"\xc2\xa0{\"a\": 1}\n", "[]"},
      // Values that are not objects are skipped like lines that do not parse.
      {"null\n[1]\n\"t\"\n3\ntrue\n{\"k\": null}\n", "[{\"k\": null}]"},
      // Key order as in the line; a repeated key keeps its place, last value.
      {"{\"z\": 1, \"a\": 2, \"z\": 3}", "[{\"z\": 3, \"a\": 2}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(write(c.bytes)), c.expected) << c.bytes;
}

TEST_F(JsonlLog, MissingLogIsEmptyButAnUnreadableOneFails) {
  EXPECT_EQ(read(dir_ / "none.jsonl"), "[]");
  EXPECT_EQ(read(dir_ / "none" / "deeper.jsonl"), "[]");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling.jsonl");
  EXPECT_EQ(read(dir_ / "dangling.jsonl"), "[]");
  fs::create_symlink(dir_ / "loop.jsonl", dir_ / "loop.jsonl");
  EXPECT_EQ(read(dir_ / "loop.jsonl"), "[]");

  fs::create_directory(dir_ / "dir.jsonl");
  EXPECT_THROW(read_objects(dir_ / "dir.jsonl"), std::exception);

  // A FIFO (no writer: the read must not wait for one) or a device in the
  // log's place is a log that cannot be read, said by name.
  const quorvel::testing::HangGuard guard;
  ASSERT_EQ(::mkfifo((dir_ / "fifo.jsonl").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir_ / "device.jsonl");
  for (const char* name : {"fifo.jsonl", "device.jsonl"}) {
    try {
      read_objects(dir_ / name);
      ADD_FAILURE() << name << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read " + (dir_ / name).string() + ": not a regular file");
    }
  }
}

TEST_F(JsonlLog, LinesThatAreNotUtf8AreSkippedAndTheRestIsRead) {
  const struct {
    const char* bytes;
    const char* expected;
  } cases[] = {
      {"{\"a\": 1}\n\xff\n{\"a\": 2}\n", "[{\"a\": 1}, {\"a\": 2}]"},
      {"{\"a\": \"\xed\xa0\x80\"}\n{\"a\": 2}", "[{\"a\": 2}]"},   // an encoded surrogate
      {"{\"a\": \"\xc0\xaf\"}\r\n{\"a\": 2}", "[{\"a\": 2}]"},     // an overlong form
      {"{\"a\": \"\xe2\x82\"}\n{\"a\": 2}", "[{\"a\": 2}]"},         // cut short
      // A stray lead byte does not swallow the boundary after it.
      {"{\"a\": \"\xf0\"}\xe2\x80\xa8{\"a\": 2}", "[{\"a\": 2}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(write(c.bytes)), c.expected) << c.bytes;
}

}  // namespace
}  // namespace quorvel::jsonl
