// fer's fixed locations: the process-wide shared locations.
#include "quorvel/fer/data_dir.h"

#include "quorvel/common/locations.h"

namespace quorvel::fer {

// Passes both arguments straight to the shared locations rule; nothing specific to fer is added
// here.
fs::path capability_index_for(const std::optional<std::string>& env_value,
                              const fs::path& data_dir) {
  return locations::capability_index_for(env_value, data_dir);
}

// Each accessor returns, by reference, one field of the record that locations::process_locations()
// gives, so all seven read one shared set of locations rather than building paths of their own.
const fs::path& BASE_DIR() { return locations::process_locations().base_dir; }
const fs::path& DATA_DIR() { return locations::process_locations().data_dir; }
const fs::path& GRAPH_JSON() { return locations::process_locations().graph_json; }
const fs::path& ACTION_LOG() { return locations::process_locations().action_log; }
const fs::path& TOKEN_LOG() { return locations::process_locations().token_log; }
const fs::path& CAPABILITY_INDEX() { return locations::process_locations().capability_index; }
const fs::path& DEFAULT_ROOT() { return locations::process_locations().default_root; }

}  // namespace quorvel::fer
