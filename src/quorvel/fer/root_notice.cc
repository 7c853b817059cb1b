// The notice of a stored graph scanned from another project.
#include "quorvel/fer/root_notice.h"

#include <exception>

#include "quorvel/common/graph_keys.h"
#include "quorvel/common/paths.h"

namespace quorvel::fer {
namespace {

// A path shown in the one line: control characters (a stored graph is
// anyone's file, and its root could carry a line break or an escape
// sequence for the terminal) become "?".
std::string shown(std::string_view p) {
  std::string out(p);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

// A path as one shell word, so that the command can be pasted as it stands:
// quoted unless it holds only characters no shell treats specially.
std::string shell_word(std::string_view p) {
  std::string text = shown(p);
  bool plain = !text.empty();
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("/._+-,:@%=").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return text;
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::string graph_root(const json::Value& graph) {
  const json::Value* root = graph.is_object() ? graph.get(keys::kRoot) : nullptr;
  return root != nullptr && root->is_string() ? root->as_string() : std::string();
}

std::optional<std::string> other_project_notice(std::string_view stored_root,
                                                const std::filesystem::path& project_root,
                                                const std::filesystem::path& fer_program) {
  // The stored text as every scan writes it, the resolved root: equal in
  // the common case, which then costs nothing.
  if (stored_root.empty() || stored_root == project_root.native()) return std::nullopt;
  if (stored_root.front() != '/') return std::nullopt;
  try {
    // A run from a directory inside the scanned project (a hook started in
    // a subdirectory, `-r src`) is served by that project's graph: telling
    // it to scan the subdirectory alone would be poor advice.
    if (paths::is_within(paths::resolve(project_root), paths::resolve(std::filesystem::path(stored_root)))) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;  // a link loop or a NUL: nothing certain to say
  }
  return "the stored graph was scanned from " + shown(stored_root) + ", not " +
         shown(project_root.native()) + " (one graph serves every project); to switch it, run: " +
         shell_word(fer_program.native()) + " scan --root " + shell_word(project_root.native());
}

}  // namespace quorvel::fer
