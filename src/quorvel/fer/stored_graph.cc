// Loading the stored graph, with the first scan when none is stored yet.
#include "quorvel/fer/stored_graph.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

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

}  // namespace

bool graph_file_exists(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  throw fs::filesystem_error("cannot examine stored graph", p,
                             std::error_code(errno, std::generic_category()));
}

void ensure_data_dir(const locations::Locations& loc) { make_dirs(loc.data_dir); }

namespace {

json::Value scan_and_store(const fs::path& graph_json, const fs::path& data_dir,
                           const fs::path& default_root) {
  // A missing root would scan to an empty graph, and storing that would
  // keep serving it after the root is set right.
  std::error_code ec;
  if (!fs::is_directory(default_root, ec)) {
    throw std::runtime_error("project root is not a directory: " + default_root.string());
  }
  const scanweave::InfoGraph g = scanweave::scan(default_root);
  make_dirs(data_dir);
  scanweave::write_graph_json(graph_json, g);
  return json::Value(g.to_json());
}

[[noreturn]] void cannot_load(const fs::path& graph_json, const std::string& why) {
  throw std::runtime_error("cannot load graph " + graph_json.string() + ": " + why);
}

// The stored graph, with one byte-order mark dropped and strict UTF-8; the
// contents left in the file when `texts` is given.
json::Value parse_stored(const fs::path& graph_json, json::DeferredTexts* texts) {
  json::ParseOptions opts;
  opts.skip_bom = true;
  json::Value v;
  try {
    v = texts ? json::parse_file_deferred(graph_json, opts, "content", *texts)
              : json::parse_file(graph_json, opts);
  } catch (const json::ParseError& e) {
    cannot_load(graph_json, e.what());
  }
  if (!v.is_object()) cannot_load(graph_json, "the stored value is not a JSON object");
  return v;
}

}  // namespace

json::Value load_graph_at(const fs::path& graph_json, const fs::path& data_dir,
                          const fs::path& default_root) {
  if (!graph_file_exists(graph_json)) return scan_and_store(graph_json, data_dir, default_root);
  return parse_stored(graph_json, nullptr);
}

LeanGraph load_lean_graph_at(const fs::path& graph_json, const fs::path& data_dir,
                             const fs::path& default_root) {
  LeanGraph lean;
  if (!graph_file_exists(graph_json)) {
    lean.graph_ = scan_and_store(graph_json, data_dir, default_root);
    return lean;
  }
  lean.graph_ = parse_stored(graph_json, &lean.texts_);
  return lean;
}

json::Value load_graph(const locations::Locations& loc) {
  return load_graph_at(loc.graph_json, loc.data_dir, loc.default_root);
}

LeanGraph load_lean_graph(const locations::Locations& loc) {
  return load_lean_graph_at(loc.graph_json, loc.data_dir, loc.default_root);
}

}  // namespace quorvel::fer
