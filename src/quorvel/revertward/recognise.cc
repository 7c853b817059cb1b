// Grading patterns and the operand scan. The command shapes they accept
// (and the ones they let through, such as an rm behind sudo or an rm -rfv)
// are part of the hook's documented behaviour. The patterns are written so
// that every one of them runs in linear time on any command the payload
// limit admits: a verdict must never depend on a pattern giving up on a
// padded command (the hook fails open on errors), so the documented forms
// are rewritten into equivalents without quadratic backtracking. Each
// rewrite is argued beside it; recognise_test.cc checks the rewritten forms
// against the documented ones on random commands.
#include "quorvel/revertward/recognise.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/revertward/text_index.h"
#include "quorvel/revertward/texts.h"

namespace quorvel::revertward {

namespace {

// Command start. The documented form is "(?:^|[;&|\n]\s*)": the word begins
// the text or a line, or follows ; & | or a line feed and any run of white
// space. Every word that follows it begins with a non-blank, so "\s*" can
// only end at the end of the blank run (possessive "*+" gives the same
// matches), and a run holding a line feed can as well be taken from its
// last line feed on. Written that way, a blank run is scanned only from the
// one separator or line feed in front of it; in the documented form each
// line feed of a run of n line feeds rescans the rest of the run, n * n / 2
// steps in all.
constexpr std::string_view kCommandStart = R"((?:^|[;&|\n][^\S\n]*+))";

// The words of the hard pattern, each after a command start, but for the
// deletion by find (below). Their documented forms are
// "rm\s+(?:-[rRf]+\s+){1,3}\S+", ":\s*>\s*\S+", "truncate\s",
// "dd\s+if=/dev/zero", "mkfs\b" and "shred\s". The pattern is only asked
// whether it matches, so a final "\S+" is the same as "\S"; a blank run
// that must be followed by a non-blank, and a letter run that must be
// followed by a blank, have nothing to give back, so those runs are
// possessive.
constexpr std::string_view kHardWords[] = {
    R"(rm\s++(?:-[rRf]++\s++){1,3}\S)",  // rm with one to three r/f flag words and a word
    R"(:\s*+>\s*+\S)",                   // ": > file" truncation
    R"(truncate\s)",
    R"(dd\s++if=/dev/zero)",              // zero-filling
    R"(mkfs\b)",                          // mkfs, mkfs.ext4, ...
    R"(shred\s)",
};

// The start of a deletion by find, documented as "find\s+.+?-delete" after
// a command start; group 1 is the blank run after "find". The lazy ".+?"
// retries the rest of the line once for every split of the blank run and
// once for every find on the line, so the "-delete" that must follow on the
// same line is looked for by find_deletes() instead, once per line.
constexpr std::string_view kFindStart = R"(find(\s++))";
constexpr std::string_view kDeleteWord = "-delete";

// The soft pattern, documented as "(?<![>])>\s*(?!>)\S+" or, after a command
// start, "rm\s+(?!-[rRf])\S+". Asked only whether it matches: a shorter
// blank run would be followed by a blank, which neither "\S" nor "-" can
// take, so the runs are possessive and "\S+" is "\S".
constexpr std::string_view kSoftRedirect = R"((?<![>])>\s*+(?!>)\S)";  // a single ">" and a word
constexpr std::string_view kSoftRm = R"(rm\s++(?!-[rRf])\S)";          // rm without an r/f first flag

// Group 1 is the operand after an rm (and its hyphen words) or a single ">".
// The documented form is
//   (?:rm\s+(?:-\S+\s+)*|(?<![>])>(?!>)\s*)([^\s;&|><\"'`\\]+)
// Its matches are kept exactly, for their places decide which operands are
// found. "(?:-\S+\s+)*" takes every hyphen word and, when no operand can
// follow the last one, gives that word back so it becomes the operand (and
// is then dropped for its hyphen). Here a hyphen word is taken only when an
// operand character follows it, which gives the same match without the
// backtracking, so the repeat is possessive and holds no backtracking
// state, however many hyphen words a command holds. The blank runs end
// before a non-blank and are possessive.
constexpr std::string_view kOperandPattern =
    R"((?:rm\s++(?:-\S++\s++(?=[^\s;&|><\"'`\\]))*+|(?<![>])>(?!>)\s*+)([^\s;&|><\"'`\\]+))";

std::string hard_pattern() {
  std::string words;
  for (std::string_view w : kHardWords) {
    if (!words.empty()) words += '|';
    words += w;
  }
  return std::string(kCommandStart) + "(?:" + words + ")";
}

const regex::Regex& hard_bash() {
  static const regex::Regex re(hard_pattern(), regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& find_start() {
  static const regex::Regex re(std::string(kCommandStart) + std::string(kFindStart),
                               regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& delete_word() {
  static const regex::Regex re(kDeleteWord, regex::IGNORECASE);
  return re;
}

const regex::Regex& soft_bash() {
  static const regex::Regex re(
      std::string(kSoftRedirect) + "|" + std::string(kCommandStart) + std::string(kSoftRm),
      regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& operand() {
  static const regex::Regex re(kOperandPattern);
  return re;
}

// True when "find\s+.+?-delete" matches after a command start in `cmd`
// (valid UTF-8). For a find whose blank run ends at `e`, the lazy ".+?"
// starts at `e` and the "-delete" can begin anywhere after `e` on e's line
// (no line feed between); it can begin at `e` itself only when ".+?" can
// take the run's last blank instead, that is when the run holds two blanks
// or more and does not end in a line feed. A later find whose run ends on a
// line already searched from an earlier point finds nothing new there, so
// each line is searched for "-delete" at most once: linear in `cmd`.
// The next find may begin inside this one's blank run: from any line feed
// in it, the documented command start spans the rest of the run. The search
// resumes at the run's last line feed, whose command start stands for all of
// them; only the blanks after that line feed are read twice.
bool find_deletes(std::string_view cmd) {
  std::size_t searched_to = 0;  // the line feed (or end) after the last line searched
  std::size_t pos = 0;
  while (pos <= cmd.size()) {
    const std::optional<regex::Match> m = find_start().search_valid(cmd, pos);
    if (!m) return false;
    const std::size_t e = m->end();
    const std::size_t run_feed = m->group(1).rfind('\n');
    pos = run_feed == std::string_view::npos ? e : e - m->group(1).size() + run_feed;
    if (e < searched_to) continue;  // on a line searched already (e is never a line feed)
    std::size_t line_end = cmd.find('\n', e);
    if (line_end == std::string_view::npos) line_end = cmd.size();
    searched_to = line_end;
    const std::string_view line = cmd.substr(0, line_end);
    // Most lines hold no hyphen at all: no "-delete" without a regex call.
    std::optional<regex::Match> d;
    if (line.find('-', e) != std::string_view::npos) d = delete_word().search_valid(line, e);
    if (d && d->start() == e) {
      const std::string_view run = m->group(1);
      std::size_t last = run.size() - 1;  // start of the run's last character
      while (last > 0 && (static_cast<unsigned char>(run[last]) & 0xC0) == 0x80) --last;
      if (last > 0 && run.back() != '\n') return true;
      d = delete_word().search_valid(line, e + 1);  // '-' is one byte
    }
    if (d) return true;
    if (line_end == cmd.size()) return false;
  }
  return false;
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

bool is_hard_command(std::string_view cmd) {
  // contains() checks that the command is UTF-8 before find_deletes relies on it.
  return hard_bash().contains(cmd) || find_deletes(cmd);
}

bool is_soft_command(std::string_view cmd) { return soft_bash().contains(cmd); }

}  // namespace

Grading grade_call(const json::Value& tool, const json::Object& tool_input) {
  Grading g;
  if (is_write_tool(tool) || is_tool(tool, EDIT_TOOL)) {
    g.grade = Grade::Soft;
    g.op_label = tool.as_string();
  } else if (is_tool(tool, BASH_TOOL)) {
    const std::string* cmd_text = command_of(tool_input);
    if (cmd_text == nullptr) return g;
    std::string room;
    const std::string_view cmd = shown(*cmd_text, room);  // a lone surrogate as the patterns see it
    if (is_hard_command(cmd)) {
      g.grade = Grade::Hard;
    } else if (is_soft_command(cmd)) {
      g.grade = Grade::Soft;
    } else {
      return g;
    }
    // Cut first, then strip: leading blanks count toward the 120. A lone
    // surrogate counts as one character, and the message shows it as U+FFFD.
    g.op_label = "bash: " + std::string(text::strip(text::cp_prefix(cmd, 120)));
  }
  return g;
}

TargetList list_targets(const json::Value& tool, const json::Object& tool_input, std::size_t max_copies) {
  TargetList list;
  // How often each distinct text has joined the list, counted up to 255.
  std::vector<std::uint8_t> copies;
  TextIndex seen;
  auto add = [&](std::string_view text) {
    const auto [k, added] = list.add(seen, text);
    if (added) {
      copies.push_back(1);
    } else if (max_copies <= 254 && copies[k] >= max_copies) {
      return;
    } else if (copies[k] < 255) {
      ++copies[k];
    }
    list.order.push_back(static_cast<std::uint32_t>(k));
  };
  for (std::string_view key : {"file_path", "path", "notebook_path"}) {
    const json::Value* v = tool_input.find(key);
    if (v == nullptr || !v->is_string()) continue;
    std::string_view s = text::strip(v->as_string());
    if (!s.empty()) add(s);
  }
  if (is_tool(tool, BASH_TOOL)) {
    const std::string* cmd = command_of(tool_input);
    if (cmd == nullptr) throw json::TypeError("command is not a text");
    // Room for the list at once, so that it is not copied as it grows
    // (pages never written cost nothing): its texts are no longer than the
    // command, and each target takes two bytes of it at least.
    const std::size_t most = cmd->size() / 2 + 4;
    list.texts.reserve(cmd->size());
    list.ends.reserve(most);
    list.order.reserve(most);
    copies.reserve(most);
    // Matched where each lone surrogate is U+FFFD, of the same length, and
    // taken from the command itself: the target keeps the text as written.
    std::string room;
    const std::string_view matched = shown(*cmd, room);
    for (const regex::Match& m : operand().finditer(matched)) {
      const std::string_view word = text::strip(m.group(1));
      if (!word.empty() && word.front() != '-' && word.find('/') != std::string_view::npos) {
        add(std::string_view(cmd->data() + (word.data() - matched.data()), word.size()));
      }
    }
  }
  return list;
}

std::vector<std::string> target_paths(const json::Value& tool, const json::Object& tool_input,
                                      std::size_t max_copies) {
  const TargetList list = list_targets(tool, tool_input, max_copies);
  std::vector<std::string> paths;
  paths.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) paths.emplace_back(list[i]);
  return paths;
}

}  // namespace quorvel::revertward
