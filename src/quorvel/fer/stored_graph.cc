// Loading the stored graph, with the first scan when none is stored yet.
#include "quorvel/fer/stored_graph.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <sys/stat.h>

#include "quorvel/fer/data_dir.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::fer {
namespace fs = std::filesystem;
namespace {

void make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw fs::filesystem_error("cannot create data directory", dir, ec);
  if (!fs::is_directory(dir)) {
    throw fs::filesystem_error("data directory is not a directory", dir,
                               std::make_error_code(std::errc::not_a_directory));
  }
}

// True when `p` names an existing entry (links followed; a dangling link is
// missing). Throws when it cannot be examined at all.
bool entry_exists(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  throw fs::filesystem_error("cannot examine stored graph", p,
                             std::error_code(errno, std::generic_category()));
}

}  // namespace

void ensure_data_dir() { make_dirs(DATA_DIR()); }

json::Value load_graph_at(const fs::path& graph_json, const fs::path& data_dir,
                          const fs::path& default_root) {
  if (!entry_exists(graph_json)) {
    const scanweave::InfoGraph g = scanweave::scan(default_root);
    make_dirs(data_dir);
    scanweave::write_graph_json(graph_json, g);
    return json::Value(g.to_json());
  }
  json::ParseOptions opts;
  opts.skip_bom = true;
  json::Value v;
  try {
    v = json::parse_file(graph_json, opts);
  } catch (const json::ParseError& e) {
    throw std::runtime_error("cannot load graph " + graph_json.string() + ": " + e.what());
  }
  if (!v.is_object()) {
    throw std::runtime_error("cannot load graph " + graph_json.string() +
                             ": the stored value is not a JSON object");
  }
  return v;
}

json::Value load_graph() { return load_graph_at(GRAPH_JSON(), DATA_DIR(), DEFAULT_ROOT()); }

}  // namespace quorvel::fer
