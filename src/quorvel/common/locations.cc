// The shared locations, fixed once per process at start-up.
#include "quorvel/common/locations.h"

#include <cstdlib>

#include "quorvel/common/paths.h"

namespace quorvel::locations {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A failure here is not fatal at load time: the first real use computes the
// locations again and reports the error to its caller.
[[maybe_unused]] const bool kFixedAtStartUp = [] {
  try {
    process_locations();
  } catch (...) {
  }
  return true;
}();

}  // namespace

Environment Environment::from_process() {
  return Environment{env("FER_CAPABILITY_INDEX"), env("FERRULE_PROJECT_ROOT")};
}

Locations for_base_dir(const fs::path& base_dir, const Environment& e) {
  Locations l;
  l.base_dir = base_dir;
  l.data_dir = l.base_dir / "data";
  l.graph_json = l.data_dir / "info_graph.json";
  l.action_log = l.data_dir / "action_events.jsonl";
  l.token_log = l.data_dir / "token_usage.jsonl";
  l.capability_index = capability_index_for(e.capability_index, l.data_dir);
  const fs::path cwd = fs::current_path();
  l.default_root =
      paths::resolve(e.project_root && !e.project_root->empty() ? fs::path(*e.project_root) : cwd);
  return l;
}

const Locations& process_locations() {
  static const Locations loc = for_base_dir(paths::executable_dir(), Environment::from_process());
  return loc;
}

fs::path capability_index_for(const std::optional<std::string>& env_value, const fs::path& data_dir) {
  // A set but empty value is the working directory itself.
  if (env_value) return paths::resolve(fs::path(*env_value));
  return paths::resolve(data_dir / "functionality_index.md");
}

}  // namespace quorvel::locations
