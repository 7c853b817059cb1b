// The shared locations, from a base directory and an environment.
#include "quorvel/common/locations.h"

#include <cstdlib>

#include "quorvel/common/paths.h"

namespace quorvel::locations {
namespace {

// Keeps an unset variable (nullopt) apart from a set but empty one, which capability_index_for and
// for_base_dir treat differently.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

Environment Environment::from_process() {
  // Reads both variables at the moment of the call; later changes to the environment do not reach
  // an Environment already built.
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
  // Read unconditionally; a set but empty root variable falls back to it, so "" behaves like an
  // unset variable.
  const fs::path cwd = fs::current_path();
  l.default_root =
      paths::resolve(e.project_root && !e.project_root->empty() ? fs::path(*e.project_root) : cwd);
  return l;
}

Locations for_process() {
  return for_base_dir(paths::executable_dir(), Environment::from_process());
}

fs::path capability_index_for(const std::optional<std::string>& env_value, const fs::path& data_dir) {
  // A set but empty value is the working directory itself.
  if (env_value) return paths::resolve(fs::path(*env_value));
  // With the variable unset, the index sits in the data directory, e.g.
  // BASE/data/functionality_index.md, resolved.
  return paths::resolve(data_dir / "functionality_index.md");
}

void check_data_dir_for_writing(const fs::path& data_dir, const fs::path& project) {
  // Returns normally unless paths::leads_outside holds; nothing is created or checked here beyond
  // that call.
  if (paths::leads_outside(data_dir, project))
    throw OutsideProject("refusing to write into " + data_dir.string() + ": it leads outside the project");
}

}  // namespace quorvel::locations
