// fer's fixed locations, computed once when the library is loaded.
#include "quorvel/fer/data_dir.h"

#include <cstdlib>

#include "quorvel/common/paths.h"

namespace quorvel::fer {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

struct Locations {
  fs::path base_dir, data_dir, graph_json, action_log, token_log, capability_index, default_root;
};

// Computed on first use; the initialiser below makes that first use happen
// at start-up, so later changes of the environment or working directory do
// not move anything.
const Locations& locations() {
  static const Locations loc = [] {
    Locations l;
    l.base_dir = paths::executable_dir();
    l.data_dir = l.base_dir / "data";
    l.graph_json = l.data_dir / "info_graph.json";
    l.action_log = l.data_dir / "action_events.jsonl";
    l.token_log = l.data_dir / "token_usage.jsonl";
    l.capability_index = capability_index_for(env("FER_CAPABILITY_INDEX"), l.data_dir);
    // The working directory is read even when the variable is set, so a
    // removed working directory fails start-up either way.
    const fs::path cwd = fs::current_path();
    const std::optional<std::string> root = env("FERRULE_PROJECT_ROOT");
    l.default_root = paths::resolve(root && !root->empty() ? fs::path(*root) : cwd);
    return l;
  }();
  return loc;
}

// A failure here is not fatal at load time: the first real use computes the
// locations again and reports the error to its caller.
[[maybe_unused]] const bool kFixedAtStartUp = [] {
  try {
    locations();
  } catch (...) {
  }
  return true;
}();

}  // namespace

fs::path capability_index_for(const std::optional<std::string>& env_value,
                              const fs::path& data_dir) {
  // A set but empty value is the working directory itself.
  if (env_value) return paths::resolve(fs::path(*env_value));
  return paths::resolve(data_dir / "functionality_index.md");
}

const fs::path& BASE_DIR() { return locations().base_dir; }
const fs::path& DATA_DIR() { return locations().data_dir; }
const fs::path& GRAPH_JSON() { return locations().graph_json; }
const fs::path& ACTION_LOG() { return locations().action_log; }
const fs::path& TOKEN_LOG() { return locations().token_log; }
const fs::path& CAPABILITY_INDEX() { return locations().capability_index; }
const fs::path& DEFAULT_ROOT() { return locations().default_root; }

}  // namespace quorvel::fer
