// Log keys walked through the call's tree from the project root's place,
// or resolved alone where the tree cannot tell.
#include <climits>
#include <exception>
#include <new>
#include <string>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/key_paths_internal.h"
#include "quorvel/revertward/texts.h"

namespace quorvel::revertward::target_index {

KeyPaths::KeyPaths(std::string root, std::shared_ptr<PathTree> tree)
    : root_(std::move(root)), tree_(tree ? std::move(tree) : std::make_shared<PathTree>()) {}

const PathTree::Place* KeyPaths::root_place() {
  if (root_state_ == 0) {
    root_state_ = 2;
    const bool absolute = !root_.empty() && root_.front() == '/';
    static const PathTree::Place top;
    const PathTree::Place* from = &top;
    if (!absolute) {
      try {
        from = tree_->working_directory();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        from = nullptr;
      }
    }
    if (from != nullptr && root_.find('\0') == std::string::npos && tree_->walk(*from, root_, root_place_)) {
      root_state_ = 1;
    }
  }
  return root_state_ == 1 ? &root_place_ : nullptr;
}

std::string_view KeyPaths::resolve_alone(std::string_view key) {
  ++resolved_;
  std::string formed = form_path(key);
  try {
    path_ = tree_->resolve_alone(join_path(root_, formed), nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const paths::WorkExhausted&) {
    throw;  // the call is let through, not weighed on a key taken as written
  } catch (const std::exception&) {
    path_ = std::move(formed);
  }
  return path_;
}

std::string_view KeyPaths::path(std::string_view key) {
  if (file_name(key, named_)) key = named_;  // what the file system knows it by
  longer_ = false;
  const bool relative = key.empty() || key.front() != '/';
  static const PathTree::Place top;
  const PathTree::Place* from = relative ? root_place() : &top;
  // The walk holds no more of the key's tail than the cap keeps below
  // (a key of 100 MiB below an absent name is not held twice).
  if (from == nullptr || key.find('\0') != std::string_view::npos || !tree_->walk(*from, key, place_, cap_)) {
    return resolve_alone(key);
  }
  path_.clear();
  // The directories of the path are held whole (shorter than any path the
  // system takes), and so is the name below them that is absent or no
  // directory; below that, only the components that keep the text within
  // the cap. Past it the text is the path's leading components: no path
  // of at most cap_ bytes equals the key's, and those that hold it hold
  // these.
  PathTree::Place head{place_.dir, {}};
  tree_->append_path(head, path_);
  const std::string_view tail = place_.tail;
  if (tail.empty()) {
    longer_ = place_.over > 0;
    return path_;
  }
  const std::size_t sep = path_.size() > 1 ? 1 : 0;
  std::size_t keep = tail.size();  // the tail's leading bytes kept, whole components
  if (path_.size() + sep + tail.size() > cap_) {
    const std::size_t first = std::min(tail.find('/'), tail.size());
    const std::size_t room = cap_ > path_.size() + sep ? cap_ - path_.size() - sep : 0;
    if (first > room) {
      keep = path_.size() + sep + first < PATH_MAX ? first : 0;
    } else {
      const std::size_t slash = tail.rfind('/', room);  // the last component that ends within the cap
      keep = slash == std::string_view::npos || slash < first ? first : slash;
    }
  }
  longer_ = keep < tail.size() || place_.over > 0;
  if (keep == 0) return path_;
  path_.append(sep, '/');
  path_.append(tail.substr(0, keep));
  return path_;
}

}  // namespace quorvel::revertward::target_index
