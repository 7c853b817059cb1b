// A seam in the project walk for tests that change the tree while it is
// being walked, at a chosen moment rather than by a timing race.
#pragma once

#include <functional>
#include <string>

namespace quorvel::scanweave_ast {

// When set, called with each directory's path (as walked) just before the
// walk opens and lists it; nullptr removes it. Not for concurrent walks.
void set_before_listing_hook_for_testing(std::function<void(const std::string&)> hook);

}  // namespace quorvel::scanweave_ast
