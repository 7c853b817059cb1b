#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "quorvel/common/json.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/testing_internal.h"
#include "support/testing.h"

namespace quorvel::packwright {
namespace {

using test_support::J;
using test_support::numbered;

namespace fs = std::filesystem;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;


// The header and the lines L{from}..L{to} as the excerpt writes them.
std::string excerpt(const std::string& name, int from, int to, const std::string& file = "f.py") {
  std::string s = "# " + file + "::" + name + " (lines " + std::to_string(from + 1) + "-" +
                  std::to_string(to + 1) + ")";
  for (int i = from; i <= to; ++i) s += "\nL" + std::to_string(i);
  return s;
}

class ReadSymbolContent : public ::testing::Test {
 protected:
  std::string read(const char* functions, long long max_lines = 80, const char* file = "f.py") {
    return read_symbol_content(root_.path(), file, J(functions), max_lines);
  }
  TempDir root_;
};

TEST_F(ReadSymbolContent, OrderRangesAndTheSharedLineBudget) {
  write_file(root_ / "f.py", numbered(200));
  const struct {
    const char* functions;
    long long max_lines;
    std::string expected;
  } cases[] = {
      {R"({"late": {"line_start": 40, "line_end": 44}, "early": {"line_start": 10, "line_end": 12}})", 80,
       excerpt("early", 10, 12) + "\n\n" + excerpt("late", 40, 44)},
      // Only the three lowest starts; equal starts keep the map's order.
      {R"({"d": {"line_start": 90, "line_end": 90}, "b": {"line_start": 5, "line_end": 5},
           "c": {"line_start": 5, "line_end": 5}, "a": {"line_start": 1, "line_end": 1}})", 80,
       excerpt("a", 1, 1) + "\n\n" + excerpt("b", 5, 5) + "\n\n" + excerpt("c", 5, 5)},
      // No line_start sorts as 0; no line_end is start + 20.
      {R"({"x": {"line_start": 3, "line_end": 3}, "y": {}})", 80,
       excerpt("y", 0, 20) + "\n\n" + excerpt("x", 3, 3)},
      {R"({"f": {"line_start": 5}})", 80, excerpt("f", 5, 25)},
      {R"({"f": {"line_start": -5}})", 80, excerpt("f", 0, 15)},
      // 30 + 30 + 20 lines: the third is cut to what is left of 80.
      {R"({"a": {"line_start": 0, "line_end": 29}, "b": {"line_start": 40, "line_end": 69},
           "c": {"line_start": 80, "line_end": 109}})", 80,
       excerpt("a", 0, 29) + "\n\n" + excerpt("b", 40, 69) + "\n\n" + excerpt("c", 80, 99)},
      {R"({"f": {"line_start": 0, "line_end": 99}})", 80, excerpt("f", 0, 79)},
      // Two functions that fill the budget exactly end it.
      {R"({"a": {"line_start": 0, "line_end": 39}, "b": {"line_start": 50, "line_end": 89},
           "c": {"line_start": 100, "line_end": 100}})", 80,
       excerpt("a", 0, 39) + "\n\n" + excerpt("b", 50, 89)},
      {R"({"f": {"line_start": 190, "line_end": 500}})", 80, excerpt("f", 190, 199)},
      {R"({"f": {"line_start": 1, "line_end": 1}})", 0, ""},
      {R"({"f": {"line_start": 1, "line_end": 1}})", -3, ""},
      {R"({})", 80, ""},
      // A range that ends before it starts shows its first line and counts
      // one line; one past the end of the file shows nothing.
      {R"({"f": {"line_start": 50, "line_end": 20}, "g": {"line_start": 60, "line_end": 139}})", 80,
       excerpt("f", 50, 50) + "\n\n" + excerpt("g", 60, 138)},
      {R"({"gone": {"line_start": 300, "line_end": 320}, "f": {"line_start": 2, "line_end": 2}})", 80,
       excerpt("f", 2, 2)},
      {R"({"b": {"line_start": true, "line_end": true}})", 80, excerpt("b", 1, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.functions, c.max_lines), c.expected) << c.functions << " / " << c.max_lines;
  }
}

TEST_F(ReadSymbolContent, LinesSplitAtEveryBoundaryAndUndecodableBytesVanish) {
  write_file(root_ / "f.py", "\xEF\xBB\xBFone\r\ntwo\x0cthree\rfo\xFFur\xE2\x80\xA8" "five\n");
  EXPECT_EQ(read(R"({"f": {"line_start": 0, "line_end": 9}})"),
            "# f.py::f (lines 1-5)\n\xEF\xBB\xBFone\ntwo\nthree\nfour\nfive");
}

TEST_F(ReadSymbolContent, NothingIsReadOutsideTheProjectRoot) {
  TempDir outside;
  write_file(outside / "secret.py", numbered(5));
  write_file(root_ / "src/ok.py", numbered(5));
  fs::create_symlink(outside / "secret.py", root_ / "src/leak.py");
  fs::create_symlink(outside.path(), root_ / "out");
  fs::create_symlink("ok.py", root_ / "src/inside.py");
  write_file(root_ / "dir.py/x", "");
  ASSERT_EQ(::mkfifo((root_ / "pipe.py").c_str(), 0600), 0);
  const char* f = R"({"f": {"line_start": 0, "line_end": 0}})";
  const std::string secret = (outside / "secret.py").string();
  const std::string up = "../" + outside.path().filename().string() + "/secret.py";
  for (const std::string& id : {secret, up, std::string("src/../../x.py"), std::string("src/leak.py"),
                                std::string("out/secret.py"), std::string("missing.py"),
                                std::string("dir.py"), std::string("pipe.py"), std::string(""),
                                std::string("src/ok.py\0x", 11)}) {
    EXPECT_EQ(read_symbol_content(root_.path(), id, J(f)), "") << id;
  }
  // A link that stays inside the root is followed.
  EXPECT_EQ(read_symbol_content(root_.path(), "src/inside.py", J(f)),
            "# src/inside.py::f (lines 1-1)\nL0");
  // A relative root works from the working directory, like any path.
  const quorvel::testing::InDir in(root_.path());
  EXPECT_EQ(read_symbol_content(".", "src/ok.py", J(f)), "# src/ok.py::f (lines 1-1)\nL0");
}

TEST_F(ReadSymbolContent, LineValuesThatAreNotWholeNumbersAreErrors) {
  write_file(root_ / "f.py", numbered(10));
  EXPECT_THROW(read("[]"), json::TypeError);
  for (const char* bad : {R"({"f": {"line_start": "3"}})", R"({"f": {"line_start": null}})",
                          R"({"f": {"line_start": 1.5}})", R"({"f": {"line_start": 1, "line_end": "2"}})",
                          // read from every entry, also those not excerpted
                          R"({"a": {"line_start": 1}, "b": {"line_start": 2}, "c": {"line_start": 3},
                              "d": {"line_start": "x"}})"}) {
    EXPECT_THROW(read(bad), json::TypeError) << bad;
  }
  // A missing file is empty before any field is read.
  EXPECT_EQ(read(R"({"f": {"line_start": "3"}})", 80, "missing.py"), "");
}

}  // namespace
}  // namespace quorvel::packwright
