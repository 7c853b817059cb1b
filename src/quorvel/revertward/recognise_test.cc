// Grading and target paths: the command shapes that count as hard, soft or
// neither, and which operands a command yields.
#include "quorvel/revertward/recognise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(GradeCall, ShellCommandsAndTheirOperands) {
  struct Case {
    const char* cmd;
    Grade grade;
    Paths paths;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    const json::Object input = bash(c.cmd);
    const Grading g = grade_call(json::Value("Bash"), input);
    EXPECT_EQ(name(g.grade), name(c.grade)) << c.cmd;
    EXPECT_EQ(target_paths(json::Value("Bash"), input), c.paths) << c.cmd;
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
    EXPECT_EQ(name(g.grade), name(grade)) << json::dumps(tool, json::Style::OneLine);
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

}  // namespace
}  // namespace quorvel::revertward
