// Which tool calls can destroy work, and which paths they would touch. A
// call is graded hard (a forced or recursive removal, a deletion by find, a
// truncation, zero-filling, file-system creation, shredding), soft (a file
// write or edit, an overwriting redirection, a plain removal) or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/revertward/text_index.h"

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
// makes one give up. A lone surrogate kept in the command (texts.h) is
// matched as U+FFFD; any other text that is not UTF-8 throws
// regex::RegexError.
Grading grade_call(const json::Value& tool, const json::Object& tool_input);

// The targets of a call, each distinct text held once: a command of
// 64 MiB can name ten million short targets, and a text each would cost
// its string record, its hash slot and its copies several times over.
// Here a target costs its text once and four bytes a copy, beside a slot
// of the table that finds repeats while the list is made.
struct TargetList {
  std::string texts;                 // each distinct text once, back to back, in first-seen order
  std::vector<std::uint32_t> ends;   // where each distinct text ends in `texts`
  std::vector<std::uint32_t> order;  // each target in turn: the number of its text

  std::size_t size() const { return order.size(); }
  bool empty() const { return order.empty(); }
  std::size_t distinct() const { return ends.size(); }
  std::string_view text(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    return std::string_view(texts).substr(begin, ends[k] - begin);
  }
  std::string_view operator[](std::size_t i) const { return text(order[i]); }
  // The number of `t` among the distinct texts, added when `seen` (the
  // index of this list's texts) does not hold it yet; `added` tells so.
  // Throws std::length_error past 4 GiB of texts. `order` is the caller's.
  std::pair<std::size_t, bool> add(TextIndex& seen, std::string_view t) {
    const auto found = seen.insert(t, distinct(), [this](std::size_t n) { return text(n); });
    if (found.second) {
      if (texts.size() + t.size() > UINT32_MAX) throw std::length_error("targets too long");
      texts += t;
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    return found;
  }
  // Keeps only the targets whose text `keep` accepts, in order, each
  // distinct text still held once.
  template <class Keep>
  void keep_if(Keep&& keep) {
    TargetList kept;
    std::vector<std::uint32_t> number(distinct(), UINT32_MAX);
    for (std::size_t k = 0; k < distinct(); ++k) {
      const std::string_view t = text(k);
      if (!keep(t)) continue;
      number[k] = static_cast<std::uint32_t>(kept.distinct());
      kept.texts += t;
      kept.ends.push_back(static_cast<std::uint32_t>(kept.texts.size()));
    }
    if (kept.distinct() == distinct()) return;
    for (const std::uint32_t k : order) {
      if (number[k] != UINT32_MAX) kept.order.push_back(number[k]);
    }
    *this = std::move(kept);
  }
};

// The paths the call would touch, in the order found and with repeats: the
// stripped non-empty texts under `file_path`, `path` and `notebook_path`,
// then for a shell call the operand of each rm and each single ">" that
// contains a slash and does not begin with "-". A text found more than
// `max_copies` times is listed only that often (its first copies; a cap
// above 254 lists every copy). Throws json::TypeError for a shell call
// whose `command` is not a text.
TargetList list_targets(const json::Value& tool, const json::Object& tool_input, std::size_t max_copies = SIZE_MAX);
// The same list, a text per target.
std::vector<std::string> target_paths(const json::Value& tool, const json::Object& tool_input,
                                      std::size_t max_copies = SIZE_MAX);

}  // namespace quorvel::revertward
