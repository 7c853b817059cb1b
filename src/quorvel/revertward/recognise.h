// Which tool calls can destroy work, and which paths they would touch. A
// call is graded hard (a forced or recursive removal, a deletion by find, a
// truncation, zero-filling, file-system creation, shredding), soft (a file
// write or edit, an overwriting redirection, a plain removal) or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::revertward {

enum class Grade { Neither, Soft, Hard };

// Tool names, compared as whole texts, case-sensitively.
inline constexpr std::string_view WRITE_TOOLS[] = {"Write", "NotebookEdit"};
inline constexpr std::string_view EDIT_TOOL = "Edit";
inline constexpr std::string_view BASH_TOOL = "Bash";

struct Grading {
  Grade grade = Grade::Neither;
  std::string op_label;  // what the message calls the operation
};

// Grades a call from its tool name (any JSON value; only texts name a tool)
// and its tool input. A shell call whose `command` is not a text is
// neither. Every pattern runs in time linear in the command, so no command
// makes one give up; a command that is not UTF-8 throws regex::RegexError.
Grading grade_call(const json::Value& tool, const json::Object& tool_input);

// The paths the call would touch, in the order found and with repeats: the
// stripped non-empty texts under `file_path`, `path` and `notebook_path`,
// then for a shell call the operand of each rm and each single ">" that
// contains a slash and does not begin with "-". A text found more than
// `max_copies` times is listed only that often (its first copies). Throws
// json::TypeError for a shell call whose `command` is not a text.
std::vector<std::string> target_paths(const json::Value& tool, const json::Object& tool_input,
                                      std::size_t max_copies = SIZE_MAX);

}  // namespace quorvel::revertward
