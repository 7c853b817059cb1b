// Data-directory search and path normalisation over the shared path layer:
// resolution never needs the path to exist, and only absence counts as
// "not there" (any other failure of an existence test is an error).
#include "quorvel/revertward/locate.h"

#include <filesystem>
#include <new>
#include <unordered_set>

#include "quorvel/common/paths.h"

namespace quorvel::revertward {

namespace fs = std::filesystem;

std::string form_path(std::string_view text) {
  return paths::normalise_keep_dotdot(text, paths::DoubleSlash::Keep);
}

std::string parent_path(const std::string& formed) {
  if (formed == "/" || formed == "//") return formed;
  const std::size_t slash = formed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  if (slash == 1 && formed[0] == '/') return "//";
  return formed.substr(0, slash);
}

std::string join_path(const std::string& base, const std::string& rel) {
  if (!rel.empty() && rel.front() == '/') return rel;
  if (rel == ".") return base;
  if (base == ".") return rel;
  return base.back() == '/' ? base + rel : base + "/" + rel;
}

namespace {

std::string expand_and_resolve(const std::string& formed, const char* home) {
  return paths::resolve(paths::expand_user(formed, home, paths::UnknownHome::Fail)).native();
}

}  // namespace

std::optional<std::string> find_data_dir(const std::vector<std::string>& targets,
                                         const char* fer_data_dir, const char* home) {
  if (fer_data_dir != nullptr && *fer_data_dir != '\0') return form_path(fer_data_dir);
  // A command may name millions of targets, or one target millions of
  // times: each text is resolved once (all of them, before the search, so
  // that any one that fails fails the search), and each directory is tried
  // once. A directory tried before had all its ancestors tried after it.
  std::vector<std::string> roots;
  std::unordered_set<std::string_view> texts;
  texts.reserve(targets.size());
  for (const std::string& t : targets) {
    if (texts.insert(t).second) roots.push_back(expand_and_resolve(form_path(t), home));
  }
  roots.push_back(fs::current_path().native());  // as the system reports it
  const std::string data_dir_name(kDataDirName);
  std::unordered_set<std::string> tried;
  tried.reserve(roots.size());
  for (const std::string& root : roots) {
    std::string dir = root;
    while (tried.insert(dir).second) {
      std::string candidate = join_path(dir, data_dir_name);
      if (paths::exists_or_throw(candidate + "/" + std::string(kActionLogName))) return candidate;
      const std::string up = parent_path(dir);
      if (up == dir) break;
      dir = up;
    }
  }
  return std::nullopt;
}

NormalPath normalize(std::string_view raw, const char* home) {
  std::string formed = form_path(raw);
  try {
    return {expand_and_resolve(formed, home), true};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {std::move(formed), false};
  }
}

}  // namespace quorvel::revertward
