// Where the programs keep their shared files: a "data" directory beside the
// installed executables (they stand side by side, so they share it), the
// files in it, the capability index and the default project root. Only
// paths are needed to find them, so any program can, without the scanner.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::locations {

namespace fs = std::filesystem;

struct Locations {
  fs::path base_dir;          // directory of the running program's resolved executable
  fs::path data_dir;          // base_dir / "data"
  fs::path graph_json;        // data_dir / "info_graph.json"
  fs::path action_log;        // data_dir / "action_events.jsonl"
  fs::path token_log;         // data_dir / "token_usage.jsonl"
  fs::path capability_index;  // see capability_index_for
  fs::path default_root;      // $FERRULE_PROJECT_ROOT, else the working directory; resolved
};

// A project's data directory refused as the place for a program's output.
struct OutsideProject : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks `data_dir`, a project's ".ferrule" directory, before a program
// writes its output files into it on the project's behalf. A stranger's
// tree may hold a .ferrule that is a link to another place (another
// project's data directory, say); writing there would put files outside the
// project, so when paths::leads_outside(data_dir, project) holds this throws
// OutsideProject: "refusing to write into DATA_DIR: it leads outside the
// project". A missing .ferrule passes (the writes create or report it).
void check_data_dir_for_writing(const fs::path& data_dir, const fs::path& project);

// The environment the locations depend on; nullopt for an unset variable.
struct Environment {
  std::optional<std::string> capability_index;  // FER_CAPABILITY_INDEX
  std::optional<std::string> project_root;      // FERRULE_PROJECT_ROOT
  static Environment from_process();
};

// The locations for programs installed in `base_dir`. Reads the working
// directory (even when the root variable is set, so a removed working
// directory fails either way). Throws fs::filesystem_error on failure.
Locations for_base_dir(const fs::path& base_dir, const Environment& env);

// The locations of this process as they stand now: beside the running
// executable, from the process environment and working directory. A
// program computes them once, when it starts, and passes them on, so later
// changes of the environment or working directory move nothing. Throws
// fs::filesystem_error on failure (a removed working directory).
Locations for_process();

// $FER_CAPABILITY_INDEX when set (even empty: the working directory), else
// data_dir / "functionality_index.md"; resolved against the working directory.
fs::path capability_index_for(const std::optional<std::string>& env_value, const fs::path& data_dir);

}  // namespace quorvel::locations
