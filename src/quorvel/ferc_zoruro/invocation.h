// What the launcher hands to Zoruro Code: the question, the prompt, the
// argument vector and the child environment. Pure functions, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/ferc_zoruro/cli.h"

namespace quorvel::ferc_zoruro {

// The program started in the launcher's place, found by name on PATH.
inline constexpr const char* kZoruroProgram = "zoruro";

// Between the packed context and the question (22 characters).
inline constexpr std::string_view kPromptSeparator = "\n\n---\n\nUser question: ";
// After the question, without a final line feed (223 characters).
inline constexpr std::string_view kPromptInstructions =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. "
    "Include relevant code snippets in your response when they help explain the answer. "
    "Reference specific file paths and line numbers. Do not edit any files.";

// Variables that would make the assistant believe it runs inside another
// session of itself; they never reach the child.
inline constexpr std::string_view kChildEnvRemoved[] = {"ZORUROCODE", "ZORURO_CODE_SESSION"};

// The words joined by single spaces, Unicode white space trimmed at both
// ends only (white space inside a word is kept).
std::string question_text(const std::vector<std::string>& words);

// context + separator + question + instructions, nothing added between.
std::string full_prompt(std::string_view context, std::string_view question);

// "zoruro", "-p", prompt, "--model", model, then the optional flags in a
// fixed order: "--output-format" "json", "--dangerously-skip-permissions",
// "--no-session-persistence".
std::vector<std::string> zoruro_command(const LaunchOptions& opts, const std::string& prompt);

// `environ`-style "NAME=value" entries, in order, less kChildEnvRemoved.
std::vector<std::string> child_environment(const std::vector<std::string>& environment);

}  // namespace quorvel::ferc_zoruro
