#include "quorvel/packwright/source_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"
#include "support/testing.h"

namespace quorvel::packwright {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// What reading the whole file gives: the lines every read must agree with.
std::vector<std::string> whole_file_lines(const std::string& bytes) {
  const std::string text = text::decode_utf8_ignore(bytes);
  std::vector<std::string> out;
  for (std::string_view l : text::splitlines(text)) out.emplace_back(l);
  return out;
}

// Lines "L0" ... "L{n-1}", each ended by a line feed.
std::string first_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "L" + std::to_string(i) + "\n";
  return s;
}

// Chunk edges fall inside CR LF pairs, multi-byte characters, multi-byte
// boundaries and invalid runs; every prefix must still give the lines of the
// whole file, and no more than the lines asked for plus one chunk is read.
TEST(SourceLines, EveryChunkSizeGivesTheLinesOfTheWholeFile) {
  const std::string contents[] = {
      "",
      "one",
      "a\nb\n",
      "a\r\nb\rc\r",
      "\r\n\r\n\r",
      "\r\r\n\n",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end a hex escape
      "\xEF\xBB\xBF" "caf\xC3\xA9\xE2\x80\xA8next\xC2\x85n2\x0bv\x0c\x1c\x1d\x1e" "end",
      "a\xE2\x82\xE2\x82\xAC" "b\n\xF0\x90\x80\n\xFF\xC0\x80z\xED\xA0\x80q\n",
      "\x80\x80\x80\x80\x80\n\xE2\x80\n\xE2\x80\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r",
      "\xC2\n\xC2\x85\xC2\xC2\x85x",
  };
  TempDir dir;
  for (const std::string& bytes : contents) {
    write_file(dir / "f", bytes);
    const std::vector<std::string> want = whole_file_lines(bytes);
    for (const std::size_t chunk : {1, 2, 3, 4, 5, 7, 65536}) {
      const std::string label = ::testing::PrintToString(bytes) + " chunk " + std::to_string(chunk);
      for (std::size_t k = 0; k <= want.size() + 1; ++k) {
        std::optional<SourceLines> lines = SourceLines::open(dir / "f", chunk);
        ASSERT_TRUE(lines) << label;
        ASSERT_TRUE(lines->read_through(k)) << label;
        if (k < want.size()) {
          ASSERT_GT(lines->known(), k) << label;
        } else {
          EXPECT_TRUE(lines->at_end()) << label;
          EXPECT_EQ(lines->known(), want.size()) << label;
        }
        for (std::size_t i = 0; i < lines->known(); ++i) {
          EXPECT_EQ((*lines)[i], want[i]) << label << " line " << i;
        }
      }
    }
  }
}

// Forgetting the lines before j, before or after reading on, keeps the
// count of every line and the text of the lines from j on exactly as the
// whole file gives them, whatever the chunk edges.
TEST(SourceLines, ForgottenLinesAreCountedAndTheLinesAfterThemKept) {
  const std::string contents[] = {
      "one",
      "a\r\nb\rc\r",
      "\r\n\r\n\r",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end a hex escape
      "\xEF\xBB\xBF" "caf\xC3\xA9\xE2\x80\xA8next\xC2\x85n2\x0bv\x0c\x1c\x1d\x1e" "end",
      "a\xE2\x82\xE2\x82\xAC" "b\n\xF0\x90\x80\n\xFF\xC0\x80z\xED\xA0\x80q\n",
      "long line without an end" + std::string(40, 'x'),
      "x\n" + std::string(40, 'y') + "\r\n" + std::string(40, 'z'),
  };
  TempDir dir;
  for (const std::string& bytes : contents) {
    write_file(dir / "f", bytes);
    const std::vector<std::string> want = whole_file_lines(bytes);
    for (const std::size_t chunk : {1, 2, 3, 5, 7, 65536}) {
      for (std::size_t j = 0; j <= want.size() + 1; ++j) {
        for (const bool read_first : {false, true}) {
          const std::string label = ::testing::PrintToString(bytes) + " chunk " + std::to_string(chunk) +
                                    " forget " + std::to_string(j) + (read_first ? " after" : " before");
          std::optional<SourceLines> lines = SourceLines::open(dir / "f", chunk);
          ASSERT_TRUE(lines) << label;
          if (read_first) {
            ASSERT_TRUE(lines->read_through(j / 2)) << label;
          }
          lines->forget_before(j);
          ASSERT_TRUE(lines->read_through(want.size())) << label;
          EXPECT_EQ(lines->known(), want.size()) << label;
          for (std::size_t i = std::max(j, lines->first()); i < lines->known(); ++i)
            EXPECT_EQ((*lines)[i], want[i]) << label << " line " << i;
          EXPECT_EQ(lines->first(), std::min(j, want.size())) << label;
        }
      }
    }
  }
}

TEST(SourceLines, OnlyRegularFilesAreOpened) {
  TempDir dir;
  fs::create_directories(dir / "d");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const char* name : {"d", "pipe", "missing"}) {
    EXPECT_FALSE(SourceLines::open(dir / name)) << name;
  }
}

// A huge file (sparse, so the fixture costs nothing) whose symbols lie in its
// first lines: an excerpt reads one chunk, also when a stored end lies far
// past the line budget, and a start past its end needs the whole file.
TEST(SourceLines, AnExcerptReadsNoFurtherThanItsLastLine) {
  TempDir dir;
  write_file(dir / "big.py", first_lines(41));
  ASSERT_EQ(::truncate((dir / "big.py").c_str(), 256LL << 20), 0);
  const struct {
    const char* functions;
    long long max_lines;
    std::string expected_first_line;
  } cases[] = {
      {R"({"f": {"line_start": 0, "line_end": 40}})", 80, "# big.py::f (lines 1-41)"},
      {R"({"f": {"line_start": 0, "line_end": 1000000000000}})", 41, "# big.py::f (lines 1-41)"},
      {R"({"f": {"line_start": 2}, "g": {"line_start": 30, "line_end": 35}})", 80,
       "# big.py::f (lines 3-23)"},
      {R"({"f": {"line_start": 40, "line_end": 40}, "gone": {"line_start": 7000}})", 0, ""},
  };
  for (const auto& c : cases) {
    std::optional<SourceLines> lines = SourceLines::open(dir / "big.py");
    ASSERT_TRUE(lines);
    const std::string got = symbol_excerpts(*lines, "big.py", json::parse(c.functions).as_object(),
                                            c.max_lines);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.expected_first_line) << c.functions;
    EXPECT_LE(lines->bytes_read(), SourceLines::kChunk) << c.functions;
  }
  const std::string shown = read_symbol_content(dir.path(), "big.py",
                                                json::parse(R"({"f": {"line_start": 38, "line_end": 40}})"));
  EXPECT_EQ(shown, "# big.py::f (lines 39-41)\nL38\nL39\nL40");
}

// A range that starts far past the end of a file must still read the file
// through to learn that it ends first, but it holds no more than a chunk or
// two of it on the way: the lines before a range's start are let go as they
// are read, so memory follows the lines shown, not the file.
TEST(SourceLines, AnExcerptHoldsOnlyTheLinesItShowsWhateverItsStart) {
  TempDir dir;
  constexpr std::size_t kSize = 2u << 20;
  // One line of 2 MiB (sparse, so the fixture costs nothing), and 2 MiB of
  // short lines.
  write_file(dir / "one_line.py", "L0\n");
  ASSERT_EQ(::truncate((dir / "one_line.py").c_str(), off_t(kSize)), 0);
  std::string many;
  std::size_t many_count = 0;
  for (; many.size() < kSize; ++many_count) {
    many += 'L';
    many += std::to_string(many_count);
    many += '\n';
  }
  write_file(dir / "many_lines.py", many);
  const struct {
    const char* file;
    std::string functions;
    std::string expected;
  } cases[] = {
      {"one_line.py", R"({"f": {"line_start": 4611686018427387904}})", ""},
      {"many_lines.py", R"({"f": {"line_start": 4611686018427387904, "line_end": 4611686018427387905}})", ""},
      {"many_lines.py",
       R"({"f": {"line_start": )" + std::to_string(many_count - 2) + R"(, "line_end": 9000000000}})",
       "# many_lines.py::f (lines " + std::to_string(many_count - 1) + "-" + std::to_string(many_count) +
           ")\nL" + std::to_string(many_count - 2) + "\nL" + std::to_string(many_count - 1)},
      {"many_lines.py",
       R"({"f": {"line_start": 3, "line_end": 3}, "g": {"line_start": )" + std::to_string(many_count - 1) + "}}",
       "# many_lines.py::f (lines 4-4)\nL3\n\n# many_lines.py::g (lines " + std::to_string(many_count) + "-" +
           std::to_string(many_count) + ")\nL" + std::to_string(many_count - 1)},
  };
  for (const auto& c : cases) {
    std::optional<SourceLines> lines = SourceLines::open(dir / c.file);
    ASSERT_TRUE(lines);
    EXPECT_EQ(symbol_excerpts(*lines, c.file, json::parse(c.functions).as_object(), 80), c.expected)
        << c.functions;
    EXPECT_EQ(lines->bytes_read(), kSize + (std::string_view(c.file) == "one_line.py" ? 0 : many.size() - kSize));
    // A chunk's text as read and decoded, and its lines' places (16 bytes a
    // line, a line at most per byte): nothing that grows with the file.
    EXPECT_LE(lines->bytes_held(), 20 * SourceLines::kChunk) << c.file << " " << c.functions;
  }
}

}  // namespace
}  // namespace quorvel::packwright
