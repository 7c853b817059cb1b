// Log keys walked through the call's tree from the project root's place,
// or resolved alone where the tree cannot tell.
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
  // The directories of the path are held whole (shorter than any path the
  // system takes), and so is the name below them that is absent or no
  // directory; below that, the walk held only the components that keep the
  // text within the cap and counted the rest. Past the cap the text is the
  // path's leading components: no path of at most cap_ bytes equals the
  // key's, and those that hold it hold these.
  path_.clear();
  tree_->append_path(place_, path_);
  longer_ = place_.over > 0;
  return path_;
}

}  // namespace quorvel::revertward::target_index
