// Node roles (what kind of file a node is, judged by path and extension) and
// the intent-role weight table that ranks a role under a query's intent.
#pragma once

#include <string_view>

namespace quorvel::fer {

// One of "docs", "test", "shared_ui", "ui_surface", "logic", "code". `ext` is
// compared exactly as passed; `path` is lower-cased first. Static name.
std::string_view node_role(std::string_view path, std::string_view ext);

// As node_role for a path that is already lower-cased (saves the copy on
// the scoring path).
std::string_view node_role_lowered(std::string_view lowered_path, std::string_view ext);

// The weight of `role` under `intent`: an unknown intent reads the "general"
// row, an unknown role weighs 0.
int intent_role_weight(std::string_view intent, std::string_view role);

}  // namespace quorvel::fer
