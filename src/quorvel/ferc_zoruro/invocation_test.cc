// The hand-over to Zoruro Code: question trimming, the prompt layout byte
// for byte, the argument vector and the filtered environment.
#include "quorvel/ferc_zoruro/invocation.h"

#include <gtest/gtest.h>

#include "quorvel/common/text.h"

namespace quorvel::ferc_zoruro {
namespace {

TEST(Invocation, QuestionIsJoinedAndTrimmedAtTheEndsOnly) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"why", "is", "login", "slow"}, "why is login slow"},
      {{"  two  spaces ", "kept\tinside"}, "two  spaces  kept\tinside"},
      {{"", "x", ""}, "x"},
      {{"\u3000\u00a0\u0085\x1c", "q", "\u2028"}, "q"},  // Unicode white space
      {{"\u3000"}, ""},
      {{}, ""},
      {{"caf\xc3\xa9", "\xff"}, "caf\xc3\xa9 \xff"},  // bytes kept as given
  };
  for (const auto& [words, expected] : rows) EXPECT_EQ(question_text(words), expected);
}

TEST(Invocation, PromptLayoutIsExact) {
  EXPECT_EQ(text::cp_length(kPromptSeparator), 22u);
  EXPECT_EQ(text::cp_length(kPromptInstructions), 223u);
  EXPECT_EQ(full_prompt("# Ctx\n", "why?"),
            "# Ctx\n\n\n---\n\nUser question: why?\n\nInstructions: Answer thoroughly using the "
            "pre-loaded context above. Include relevant code snippets in your response when they "
            "help explain the answer. Reference specific file paths and line numbers. Do not edit "
            "any files.");
  // An empty context starts with the separator's two line feeds.
  EXPECT_EQ(full_prompt("", "q").rfind("\n\n---\n\nUser question: q\n\nInstructions: ", 0), 0u);
}

TEST(Invocation, ArgumentVectorAddsOptionalFlagsInFixedOrder) {
  const std::vector<std::string> base = {"zoruro", "-p", "PROMPT", "--model"};
  struct Row {
    LaunchOptions opts;
    std::vector<std::string> tail;
  };
  LaunchOptions all;
  all.json = all.no_permissions = all.no_session = true;
  all.model = "m 1; rm -rf /";  // an argument like any other, never a command
  LaunchOptions json_only;
  json_only.json = true;
  LaunchOptions session_only;
  session_only.no_session = true;
  LaunchOptions permissions_only;
  permissions_only.no_permissions = true;
  const Row rows[] = {
      {LaunchOptions{}, {"zoruro-standard-4-6"}},
      {json_only, {"zoruro-standard-4-6", "--output-format", "json"}},
      {permissions_only, {"zoruro-standard-4-6", "--dangerously-skip-permissions"}},
      {session_only, {"zoruro-standard-4-6", "--no-session-persistence"}},
      {all, {"m 1; rm -rf /", "--output-format", "json", "--dangerously-skip-permissions",
             "--no-session-persistence"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> expected = base;
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(zoruro_command(row.opts, "PROMPT"), expected);
  }
}

TEST(Invocation, ChildEnvironmentDropsOnlyTheSessionMarkers) {
  const std::vector<std::string> env = {
      "PATH=/bin", "ZORUROCODE=1", "HOME=/root", "ZORURO_CODE_SESSION=abc",
      "ZORUROCODE_X=kept", "XZORUROCODE=kept", "EMPTY=", "ZORUROCODE=again",
  };
  EXPECT_EQ(child_environment(env), (std::vector<std::string>{"PATH=/bin", "HOME=/root",
                                                              "ZORUROCODE_X=kept",
                                                              "XZORUROCODE=kept", "EMPTY="}));
  const std::vector<std::string> plain = {"A=1", "B=2=3"};
  EXPECT_EQ(child_environment(plain), plain);
}

}  // namespace
}  // namespace quorvel::ferc_zoruro
