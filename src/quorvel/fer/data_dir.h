// Where fer keeps its files: a "data" directory beside the installed
// programs, shared by every program that links fer, and the capability
// index path. Locations are fixed once per process, at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::fer {

namespace fs = std::filesystem;

// The directory of the running program's resolved executable. All programs
// are installed side by side, so they share one data directory.
const fs::path& BASE_DIR();
const fs::path& DATA_DIR();          // BASE_DIR / "data"
const fs::path& GRAPH_JSON();        // DATA_DIR / "info_graph.json"
const fs::path& ACTION_LOG();        // DATA_DIR / "action_events.jsonl"
const fs::path& TOKEN_LOG();         // DATA_DIR / "token_usage.jsonl"
// $FER_CAPABILITY_INDEX when set (even empty), else
// DATA_DIR / "functionality_index.md"; resolved against the start-up
// working directory.
const fs::path& CAPABILITY_INDEX();
// $FERRULE_PROJECT_ROOT when set, else the working directory; resolved. An
// empty value is the working directory, as when unset. The working
// directory is read either way, so a removed one fails start-up.
const fs::path& DEFAULT_ROOT();

// The rule behind CAPABILITY_INDEX, for a given variable value (nullopt when
// the variable is unset) and data directory; resolves against the current
// working directory.
fs::path capability_index_for(const std::optional<std::string>& env_value,
                              const fs::path& data_dir);

}  // namespace quorvel::fer
