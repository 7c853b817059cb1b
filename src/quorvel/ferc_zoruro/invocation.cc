// Prompt, argument vector and environment for the hand-over to Zoruro Code.
#include "quorvel/ferc_zoruro/invocation.h"

#include "quorvel/common/text.h"

namespace quorvel::ferc_zoruro {

// Words are joined with single spaces before trimming. An empty word inside still adds its space
// ({"a","","b"} gives "a  b"), while empty words at the ends are trimmed away with the rest of the
// edge white space.
std::string question_text(const std::vector<std::string>& words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  // The strip result is copied into a new string before `joined` goes out of scope.
  return std::string(text::strip(joined));
}

std::string full_prompt(std::string_view context, std::string_view question) {
  std::string p;
  // Reserving the exact final length means the four appends never reallocate.
  p.reserve(context.size() + kPromptSeparator.size() + question.size() + kPromptInstructions.size());
  p += context;
  p += kPromptSeparator;
  p += question;
  p += kPromptInstructions;
  return p;
}

std::vector<std::string> zoruro_command(const LaunchOptions& opts, const std::string& prompt) {
  // The prompt and the model are each a single argv element, so spaces, line feeds or shell
  // characters in them need no quoting.
  std::vector<std::string> cmd = {kZoruroProgram, "-p", prompt, "--model", opts.model};
  if (opts.json) {
    cmd.emplace_back("--output-format");
    cmd.emplace_back("json");
  }
  if (opts.no_permissions) cmd.emplace_back("--dangerously-skip-permissions");
  if (opts.no_session) cmd.emplace_back("--no-session-persistence");
  return cmd;
}

std::vector<std::string> child_environment(const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  env.reserve(environment.size());
  for (const std::string& entry : environment) {
    // The name is everything before the first '='. With no '=', find returns npos and the whole
    // entry is the name. Matching is exact, so "ZORUROCODE_X" is kept.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    bool removed = false;
    // Every occurrence of a removed name is dropped. Other entries keep their order and any
    // duplicates.
    for (std::string_view r : kChildEnvRemoved) removed = removed || name == r;
    if (!removed) env.push_back(entry);
  }
  return env;
}


}  // namespace quorvel::ferc_zoruro
