// Grading and target paths: the command shapes that count as hard, soft or
// neither, and which operands a command yields; that padding never changes
// them, and that the rewritten patterns agree with the documented ones.
#include "quorvel/revertward/recognise.h"

#include <gtest/gtest.h>

#include <map>

#include <random>
#include <string>
#include <vector>

#include "quorvel/common/regex.h"

namespace quorvel::revertward {
namespace {

using Paths = std::vector<std::string>;

json::Object bash(std::string cmd) { return json::Object{{"command", json::Value(std::move(cmd))}}; }

const char* name(Grade g) {
  switch (g) {
    case Grade::Hard: return "hard";
    case Grade::Soft: return "soft";
    case Grade::Neither: return "neither";
  }
  return "?";
}

struct ShellCase {
  const char* cmd;
  Grade grade;
  Paths paths;
};

const ShellCase kShellCases[] = {
    {"rm -rf /tmp/x", Grade::Hard, {"/tmp/x"}},
    {"rm -f a/b", Grade::Hard, {"a/b"}},
    {"rm -r -f -R ./x", Grade::Hard, {"./x"}},
    {"rm -r -f", Grade::Hard, {}},
    {"rm -r -f -R -f ./x", Grade::Hard, {"./x"}},  // four flag words
    {"rm -rfv ./x", Grade::Neither, {"./x"}},       // the combined flag holds v
    {"rm -v -rf ./x", Grade::Soft, {"./x"}},
    {"rm --force ./x", Grade::Soft, {"./x"}},
    {"rm -i ./x", Grade::Soft, {"./x"}},
    {"rm -- ./x", Grade::Soft, {"./x"}},
    {"rm x", Grade::Soft, {}},                      // no slash, no target
    {"rm ./a ./b", Grade::Soft, {"./a"}},           // only the first operand
    {" rm -rf ./x", Grade::Neither, {"./x"}},       // not at a command start
    {"sudo rm -rf ./x", Grade::Neither, {"./x"}},
    {"(rm -rf ./x)", Grade::Neither, {"./x)"}},  // ")" is part of the operand
    {"cd a && rm -rf ./x", Grade::Hard, {"./x"}},
    {"ls;rm -rf ./x", Grade::Hard, {"./x"}},
    {"ls\n   rm -rf ./x", Grade::Hard, {"./x"}},
    {"RM -RF ./x", Grade::Hard, {}},                // operands are case-sensitive
    {"rm -rF ./x", Grade::Hard, {"./x"}},
    {"find . -name x -delete", Grade::Hard, {}},
    {"find .\n-delete", Grade::Neither, {}},
    {"truncate -s 0 a/b", Grade::Hard, {}},
    {"truncate -s 0 x > a/b", Grade::Hard, {"a/b"}},
    {"dd if=/dev/zero of=a/b", Grade::Hard, {}},
    {"mkfs.ext4 /dev/sdb", Grade::Hard, {}},
    {"mkfsx /dev/sdb", Grade::Neither, {}},
    {"shred -u a/b", Grade::Hard, {}},
    {": > a/b", Grade::Hard, {"a/b"}},
    {":>>a/b", Grade::Hard, {}},
    {"echo hi > out/f.txt", Grade::Soft, {"out/f.txt"}},
    {"echo hi >> out/f.txt", Grade::Neither, {}},
    {"cmd 2>&1", Grade::Soft, {}},
    {"cmd 2>/dev/null", Grade::Soft, {"/dev/null"}},
    {"echo 'a > b'", Grade::Soft, {}},
    {"rm -rf 'a b/c'", Grade::Hard, {}},
    {"echo x>a/b;rm c/d", Grade::Soft, {"a/b", "c/d"}},
    {"rm -rf ./a ; rm -rf ./b", Grade::Hard, {"./a", "./b"}},
    {"ls -la", Grade::Neither, {}},
    {"", Grade::Neither, {}},
    // Unicode white space and case folding reach the grading patterns.
    {"rm\u00a0-rf\u2003./x", Grade::Hard, {"./x"}},
    {"\u017fhred x", Grade::Hard, {}},   // long s folds to s
    {"mkfs\u00e9", Grade::Neither, {}},  // a letter after mkfs: no word boundary
    // find: "-delete" after at least one more character on the same line;
    // that character may be the last blank after find unless it is a line feed.
    {"find  -delete", Grade::Hard, {}},
    {"find -delete", Grade::Neither, {}},
    {"find \n-delete", Grade::Neither, {}},
    {"find\n -delete", Grade::Hard, {}},
    {"find x\n-delete;find\n\n x -DELETE", Grade::Hard, {}},  // the second find's blanks span lines
    {"find x;find y;\n-delete", Grade::Neither, {}},
    {"find\n find\n. -delete", Grade::Hard, {}},  // the second find starts in the first one's blanks
    {"F\u0131ND . -Delete", Grade::Hard, {}},  // dotless i folds with i
};

TEST(GradeCall, ShellCommandsAndTheirOperands) {
  for (const ShellCase& c : kShellCases) {
    const json::Object input = bash(c.cmd);
    const Grading g = grade_call(json::Value("Bash"), input);
    EXPECT_STREQ(name(g.grade), name(c.grade)) << c.cmd;
    EXPECT_EQ(target_paths(json::Value("Bash"), input), c.paths) << c.cmd;
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Padding that matches no pattern, shaped after what each pattern scans:
// long blank runs after its words, runs of line feeds and of blanks holding
// them, one command after another on a single line. Each is about 40 to
// 80 KB, beyond what a backtracking pattern gets through within its match
// limit, and the hook fails open when a pattern gives up. A line of padding
// before the command ends in a non-blank, so the command still starts a
// line; padding after it runs to the end of the text.
TEST(GradeCall, PaddingNeverChangesTheVerdict) {
  constexpr std::size_t kPadding = 40000;
  const std::string before[] = {
      "find" + std::string(kPadding, ' ') + std::string(kPadding, 'a'),  // find, blanks, a word, no -delete
      "find" + std::string(kPadding, ' ') + "x",
      repeat(";find x", kPadding / 4),                    // many finds on one line
      repeat("-delete;find x\n", kPadding / 8) + "x",    // a -delete before each find only
      "find" + repeat("\n", kPadding) + "x",              // a find's blanks over many lines
      repeat("\n", kPadding) + "x",
      repeat("\n ", kPadding) + "x",
      repeat("find\n ", kPadding / 6) + "x",            // each find starts in the one before's blanks
      repeat(";", kPadding) + repeat(" ", kPadding) + "x",
      ";" + std::string(kPadding, ' ') + "x",
      ":" + std::string(kPadding, ' ') + "x",
      "dd" + std::string(kPadding, ' ') + "x",
      "xrm " + repeat("-a ", kPadding / 2) + "'x",        // hyphen words, then no operand
      "> " + std::string(kPadding, ' ') + ">>x",          // a redirection followed only by another
  };
  const std::string after[] = {
      "find" + std::string(kPadding, ' '),
      "find" + repeat("\n", kPadding),
      "rm" + std::string(kPadding, ' '),
      "rm -r" + std::string(kPadding, ' '),
      ":" + std::string(kPadding, ' '),
      ": >" + std::string(kPadding, ' '),
      "> " + std::string(kPadding, ' '),
      "dd" + std::string(kPadding, ' '),
      repeat("\n", kPadding),
      repeat(" \n", kPadding),
      repeat("xrm -a", kPadding / 6),
      repeat(";rm\t-r", kPadding / 4),  // rm and a flag word, never a blank after it
  };
  for (const ShellCase& c : kShellCases) {
    std::vector<std::string> padded;
    // A command that begins with a blank would start at a command start
    // after a line of padding; it only takes padding after it.
    if (c.cmd[0] != ' ') {
      for (const std::string& pad : before) padded.push_back(pad + "\n" + c.cmd);
    }
    for (const std::string& pad : after) padded.push_back(std::string(c.cmd) + "\n" + pad);
    for (std::size_t i = 0; i < padded.size(); ++i) {
      const json::Object input = bash(padded[i]);
      EXPECT_STREQ(name(grade_call(json::Value("Bash"), input).grade), name(c.grade))
          << c.cmd << " padding " << i;
      EXPECT_EQ(target_paths(json::Value("Bash"), input), c.paths) << c.cmd << " padding " << i;
    }
  }
}

// The patterns as documented, run by a backtracking engine on short
// commands: the recogniser's rewritten forms must agree with them.
const regex::Regex& documented_hard() {
  static const regex::Regex re(
      R"((?:^|[;&|\n]\s*)rm\s+(?:-[rRf]+\s+){1,3}\S+)"
      R"(|(?:^|[;&|\n]\s*)find\s+.+?-delete)"
      R"(|(?:^|[;&|\n]\s*):\s*>\s*\S+)"
      R"(|(?:^|[;&|\n]\s*)truncate\s)"
      R"(|(?:^|[;&|\n]\s*)dd\s+if=/dev/zero)"
      R"(|(?:^|[;&|\n]\s*)mkfs\b)"
      R"(|(?:^|[;&|\n]\s*)shred\s)",
      regex::IGNORECASE | regex::MULTILINE);
  return re;
}
const regex::Regex& documented_soft() {
  static const regex::Regex re(R"((?<![>])>\s*(?!>)\S+|(?:^|[;&|\n]\s*)rm\s+(?!-[rRf])\S+)",
                               regex::IGNORECASE | regex::MULTILINE);
  return re;
}
const regex::Regex& documented_operand() {
  static const regex::Regex re(R"((?:rm\s+(?:-\S+\s+)*|(?<![>])>(?!>)\s*)([^\s;&|><\"'`\\]+))");
  return re;
}

TEST(GradeCall, AgreesWithTheDocumentedPatternsOnRandomCommands) {
  const char* const words[] = {
      "rm", "RM", "find", "F\u0131nd", "-delete", "x-DELETE", "-r", "-f", "-R", "-rf", "-Rf", "-v", "-rfv",
      "--", "-x'y", "-a;b", ":", ">", ">>", "2>&1", "> ", "truncate", "dd", "if=/dev/zero", "mkfs",
      "mkfs.ext4", "\u017fhred", "shred", ";", "&", "|", "&&", "'", "\"", "`", "\\", "(", "sudo", "a/b",
      "./x", "x", "/", "-", ".",
      "find\n find",  // a find that starts inside the blank run of the one before
  };
  const char* const gaps[] = {"",  " ",  " ",  "  ",         "\t", "\n", "\n ", " \n",
                              "\u00a0", "\u2028", "\u0085", ";", "\n\n"};
  std::mt19937 rng(1103);
  for (int i = 0; i < 20000; ++i) {
    std::string cmd;
    for (int k = rng() % 9; k >= 0; --k) {
      cmd += gaps[rng() % std::size(gaps)];
      cmd += words[rng() % std::size(words)];
    }
    if (rng() % 3 == 0) cmd += gaps[rng() % std::size(gaps)];
    const Grade want = documented_hard().contains(cmd)   ? Grade::Hard
                       : documented_soft().contains(cmd) ? Grade::Soft
                                                         : Grade::Neither;
    Paths want_paths;
    for (const regex::Match& m : documented_operand().finditer(cmd)) {
      const std::string_view w = m.group(1);
      if (w[0] != '-' && w.find('/') != std::string_view::npos) want_paths.emplace_back(w);
    }
    const json::Object input = bash(cmd);
    ASSERT_STREQ(name(grade_call(json::Value("Bash"), input).grade), name(want)) << cmd;
    ASSERT_EQ(target_paths(json::Value("Bash"), input), want_paths) << cmd;
  }
}

TEST(GradeCall, ToolNamesAreWholeCaseSensitiveTexts) {
  const json::Object input{{"file_path", json::Value("a/b")}};
  const std::pair<json::Value, Grade> cases[] = {
      {json::Value("Write"), Grade::Soft},
      {json::Value("NotebookEdit"), Grade::Soft},
      {json::Value("Edit"), Grade::Soft},
      {json::Value("edit"), Grade::Neither},
      {json::Value("Read"), Grade::Neither},
      {json::Value(""), Grade::Neither},
      {json::Value(7), Grade::Neither},
      {json::Value(json::Array{json::Value("Write")}), Grade::Neither},
  };
  for (const auto& [tool, grade] : cases) {
    const Grading g = grade_call(tool, input);
    EXPECT_STREQ(name(g.grade), name(grade)) << json::dumps(tool, json::Style::OneLine);
    if (grade == Grade::Soft) {
      EXPECT_EQ(g.op_label, tool.as_string());
    }
  }
  // A shell call without a text command is neither, however it reads.
  EXPECT_EQ(grade_call(json::Value("Bash"), json::Object{}).grade, Grade::Neither);
  EXPECT_EQ(grade_call(json::Value("Bash"), json::Object{{"command", json::Value(5)}}).grade,
            Grade::Neither);
}

TEST(GradeCall, ShellLabelIsCutTo120CodePointsThenStripped) {
  const std::string long_cmd = "rm -rf ./x " + std::string(200, 'y');
  EXPECT_EQ(grade_call(json::Value("Bash"), bash(long_cmd)).op_label, "bash: " + long_cmd.substr(0, 120));
  // Leading blanks count toward the 120 and are stripped after the cut.
  const std::string padded = std::string(10, ' ') + "echo \u00e9 > a/" + std::string(150, 'z');
  const std::string label = grade_call(json::Value("Bash"), bash(padded)).op_label;
  EXPECT_EQ(label, "bash: echo \u00e9 > a/" + std::string(120 - 10 - 11, 'z'));
  // A line break within the cut stays.
  EXPECT_EQ(grade_call(json::Value("Bash"), bash("ls\nrm -rf ./x  ")).op_label, "bash: ls\nrm -rf ./x");
  // A lone surrogate (as the readers keep it) is one character, shown as U+FFFD.
  const std::string d800 = "\xED\xA0\x80";
  std::string surrogates = "rm -rf ./";
  for (int i = 0; i < 120; ++i) surrogates += d800;
  std::string shown_label = "bash: rm -rf ./";
  for (int i = 0; i < 111; ++i) shown_label += "\uFFFD";
  EXPECT_EQ(grade_call(json::Value("Bash"), bash(surrogates)).op_label, shown_label);
}

TEST(TargetPaths, ReadsThePathKeysInOrderThenTheCommand) {
  struct Case {
    const char* tool;
    json::Object input;
    Paths paths;
  };
  const Case cases[] = {
      {"Write", {{"file_path", json::Value("  src/a.py \t")}}, {"src/a.py"}},
      {"Write", {{"file_path", json::Value("   ")}}, {}},
      {"Write", {{"file_path", json::Value("")}}, {}},
      {"Write", {{"file_path", json::Value()}}, {}},
      {"Write", {{"file_path", json::Value(3)}}, {}},
      {"Edit", {{"path", json::Value("a")}, {"file_path", json::Value("a")}}, {"a", "a"}},
      {"NotebookEdit",
       {{"notebook_path", json::Value("n.ipynb")}, {"path", json::Value("p")}, {"file_path", json::Value("f")}},
       {"f", "p", "n.ipynb"}},
      {"Bash", {{"command", json::Value("rm -rf ./x")}, {"file_path", json::Value("f/g")}}, {"f/g", "./x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_paths(json::Value(c.tool), c.input), c.paths) << c.tool;
  }
  EXPECT_THROW(target_paths(json::Value("Bash"), json::Object{{"command", json::Value(true)}}), json::TypeError);
}

// A cap on copies keeps each text's first copies, in the order found,
// across the keys and the command, and only drops copies past the cap.
// A command holding lone surrogates (as the readers keep them) is matched
// as if each were U+FFFD, and its targets keep the surrogates as written.
TEST(TargetPaths, LoneSurrogatesStayInTheTargetsAsWritten) {
  const std::string d800 = "\xED\xA0\x80", dc80 = "\xED\xB2\x80";
  const std::string cmd = "rm -rf ./" + d800 + "/a; echo " + dc80 + " > b/" + dc80 + "\n" + d800 + "rm -f c/d";
  const json::Object input{{"command", json::Value(cmd)}};
  EXPECT_EQ(grade_call(json::Value("Bash"), input).grade, Grade::Hard);
  EXPECT_EQ(target_paths(json::Value("Bash"), input), (std::vector<std::string>{"./" + d800 + "/a", "b/" + dc80, "c/d"}));
  const json::Object soft{{"command", json::Value(d800 + "\n" + d800 + " > x/" + d800)}};
  EXPECT_EQ(grade_call(json::Value("Bash"), soft).grade, Grade::Soft);
  EXPECT_EQ(target_paths(json::Value("Bash"), soft), std::vector<std::string>{"x/" + d800});
}

TEST(TargetPaths, ACapKeepsTheFirstCopiesOfEachText) {
  const auto capped = [](const std::vector<std::string>& all, std::size_t cap) {
    std::map<std::string, std::size_t> seen;
    std::vector<std::string> kept;
    for (const std::string& t : all) {
      if (++seen[t] <= cap) kept.push_back(t);
    }
    return kept;
  };
  const json::Value bash("Bash");
  const json::Object input{{"file_path", json::Value("a/b")},
                           {"path", json::Value(" a/b ")},
                           {"command", json::Value(">a/b>c/d>a/b;rm a/b >c/d>e/f>c/d")}};
  const std::vector<std::string> all = target_paths(bash, input);
  ASSERT_EQ(all, (std::vector<std::string>{"a/b", "a/b", "a/b", "c/d", "a/b", "a/b", "c/d", "e/f", "c/d"}));
  EXPECT_EQ(target_paths(bash, input, 2), (std::vector<std::string>{"a/b", "a/b", "c/d", "c/d", "e/f"}));
  EXPECT_EQ(target_paths(bash, input, 1), (std::vector<std::string>{"a/b", "c/d", "e/f"}));
  // Each distinct text is held once, however many copies are listed.
  const TargetList list = list_targets(bash, input);
  EXPECT_EQ(list.texts, "a/bc/de/f");
  EXPECT_EQ(list.order, (std::vector<std::uint32_t>{0, 0, 0, 1, 0, 0, 1, 2, 1}));
  // Enough distinct texts to grow the table several times.
  std::string command;
  for (int i = 0; i < 3000; ++i) command += ">d/" + std::to_string(i * 7 % 1000) + (i % 5 == 0 ? ";" : "");
  const json::Object many{{"command", json::Value(command)}};
  for (const std::size_t cap : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    EXPECT_EQ(target_paths(bash, many, cap), capped(target_paths(bash, many), cap)) << cap;
  }
}

}  // namespace
}  // namespace quorvel::revertward
