// Grading patterns and the operand scan. The patterns are data: the exact
// command shapes they accept (and the ones they let through, such as an rm
// behind sudo or an rm -rfv) are part of the hook's documented behaviour,
// so they are kept character for character.
#include "quorvel/revertward/recognise.h"

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"

namespace quorvel::revertward {

namespace {

// Every alternative opens with the command start "(?:^|[;&|\n]\s*)": the
// word begins the text or a line, or follows ; & | or a line feed and any
// run of white space.
constexpr std::string_view HARD_BASH_PATTERN =
    R"((?:^|[;&|\n]\s*)rm\s+(?:-[rRf]+\s+){1,3}\S+)"   // rm with r/f flag words
    R"(|(?:^|[;&|\n]\s*)find\s+.+?-delete)"            // deletion by find
    R"(|(?:^|[;&|\n]\s*):\s*>\s*\S+)"                  // ": > file" truncation
    R"(|(?:^|[;&|\n]\s*)truncate\s)"
    R"(|(?:^|[;&|\n]\s*)dd\s+if=/dev/zero)"            // zero-filling
    R"(|(?:^|[;&|\n]\s*)mkfs\b)"                       // mkfs, mkfs.ext4, ...
    R"(|(?:^|[;&|\n]\s*)shred\s)";

constexpr std::string_view SOFT_BASH_PATTERN =
    R"((?<![>])>\s*(?!>)\S+)"                          // a single ">" and a word
    R"(|(?:^|[;&|\n]\s*)rm\s+(?!-[rRf])\S+)";          // rm without an r/f first flag

// Group 1 is the operand after an rm (and its hyphen words) or a single ">".
constexpr std::string_view OPERAND_PATTERN =
    R"((?:rm\s+(?:-\S+\s+)*|(?<![>])>(?!>)\s*)([^\s;&|><\"'`\\]+))";

const regex::Regex& hard_bash() {
  static const regex::Regex re(HARD_BASH_PATTERN, regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& soft_bash() {
  static const regex::Regex re(SOFT_BASH_PATTERN, regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& operand() {
  static const regex::Regex re(OPERAND_PATTERN);
  return re;
}

bool is_tool(const json::Value& tool, std::string_view name) {
  return tool.is_string() && tool.as_string() == name;
}

bool is_write_tool(const json::Value& tool) {
  for (std::string_view name : WRITE_TOOLS) {
    if (is_tool(tool, name)) return true;
  }
  return false;
}

// The `command` of a shell call; an absent one is empty. Null if not a text.
const std::string* command_of(const json::Object& tool_input) {
  static const std::string empty;
  const json::Value* v = tool_input.find("command");
  if (v == nullptr) return &empty;
  return v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

Grading grade_call(const json::Value& tool, const json::Object& tool_input) {
  Grading g;
  if (is_write_tool(tool) || is_tool(tool, EDIT_TOOL)) {
    g.grade = Grade::Soft;
    g.op_label = tool.as_string();
  } else if (is_tool(tool, BASH_TOOL)) {
    const std::string* cmd = command_of(tool_input);
    if (cmd == nullptr) return g;
    if (hard_bash().contains(*cmd)) {
      g.grade = Grade::Hard;
    } else if (soft_bash().contains(*cmd)) {
      g.grade = Grade::Soft;
    } else {
      return g;
    }
    // Cut first, then strip: leading blanks count toward the 120.
    g.op_label = "bash: " + std::string(text::strip(text::cp_prefix(*cmd, 120)));
  }
  return g;
}

std::vector<std::string> target_paths(const json::Value& tool, const json::Object& tool_input) {
  std::vector<std::string> paths;
  for (std::string_view key : {"file_path", "path", "notebook_path"}) {
    const json::Value* v = tool_input.find(key);
    if (v == nullptr || !v->is_string()) continue;
    std::string_view s = text::strip(v->as_string());
    if (!s.empty()) paths.emplace_back(s);
  }
  if (is_tool(tool, BASH_TOOL)) {
    const std::string* cmd = command_of(tool_input);
    if (cmd == nullptr) throw json::TypeError("command is not a text");
    for (const regex::Match& m : operand().finditer(*cmd)) {
      std::string_view word = text::strip(m.group(1));
      if (!word.empty() && word.front() != '-' && word.find('/') != std::string_view::npos) {
        paths.emplace_back(word);
      }
    }
  }
  return paths;
}

}  // namespace quorvel::revertward
