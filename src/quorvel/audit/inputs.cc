// Graph loading and confined project-file reads.
#include "quorvel/audit/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "quorvel/audit/values.h"
#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/locations.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

bool is_code_file(std::string_view path) {
  const std::string_view suffix = paths::name_suffix(paths::final_component(path));
  return !suffix.empty() && std::find(CODE_EXTS.begin(), CODE_EXTS.end(), suffix) != CODE_EXTS.end();
}

namespace {

// The existence test: true when something is there, false when the path is
// simply missing (no entry, a file on the way, a link loop); any other
// failure of the test is not a missing file and is raised.
bool exists_or_missing(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return true;
  const int e = errno;
  if (e == ENOENT || e == ENOTDIR || e == ELOOP) return false;
  throw fs::filesystem_error("cannot test", p, std::error_code(e, std::generic_category()));
}

// Keys the checks and the report read; every other member of the graph,
// its nodes and its edges (file contents above all) is parsed and dropped.
bool kept_member(int depth, std::string_view key) {
  if (depth == 1) return key == keys::kNodes || key == keys::kEdges;
  if (depth != 3) return true;
  static constexpr std::string_view keep[] = {
      keys::kKind,       keys::kId,       keys::kFile,      keys::kPath,    keys::kName,
      keys::kSymbolType, keys::kExported, keys::kLineStart, keys::kLineEnd, keys::kBodyHash,
      keys::kRel,        keys::kFrom,     keys::kTo};
  return std::find(std::begin(keep), std::end(keep), key) != std::end(keep);
}

// Builders write a symbol's file under "path" with 0-based lines; the
// checks read "file" with 1-based lines. A node that already has "file" is
// taken as it stands.
void adopt_builder_symbols(json::Value& graph) {
  json::Value* nodes = graph.as_object().find(keys::kNodes);
  if (nodes == nullptr || !nodes->is_array()) return;
  for (json::Value& node : nodes->as_array()) {
    if (!node.is_object()) continue;
    json::Object& n = node.as_object();
    if (!member_is(n, keys::kKind, "symbol") || n.contains(keys::kFile)) continue;
    const json::Value* path = n.find(keys::kPath);
    if (path == nullptr) continue;
    n.set(keys::kFile, *path);
    for (const char* key : {keys::kLineStart, keys::kLineEnd}) {
      json::Value* line = n.find(key);
      // Done wide: a stored 2^63-1 must not wrap to a negative line.
      if (line != nullptr && line->is_int()) *line = saturated(Wide(line->as_int()) + 1);
    }
  }
}

}  // namespace

json::Value load_graph(const fs::path& root) {
  const fs::path path = root / ".ferrule" / "info_graph.json";
  if (!exists_or_missing(path)) return json::Object{};
  json::Value graph;
  try {
    json::ParseOptions opts;
    opts.skip_bom = false;  // a leading byte-order mark makes it no graph
    opts.invalid_utf8 = json::ParseOptions::Utf8::Replace;
    opts.keep_member = kept_member;
    graph = json::parse_file(path, opts);
  } catch (const std::exception&) {
    return json::Object{};
  }
  if (!graph.is_object() || graph.as_object().empty()) return json::Object{};
  adopt_builder_symbols(graph);
  return graph;
}

ProjectFiles::ProjectFiles(const fs::path& root) : root_(root) {
  std::error_code ec;
  real_root_ = fs::canonical(root, ec);
  if (ec) real_root_ = paths::resolve(root);
}

fs::path ProjectFiles::confined(std::string_view file_id) const {
  if (!file_id.empty() && file_id.front() == '/') return {};
  std::size_t start = 0;
  while (start <= file_id.size()) {
    std::size_t end = file_id.find('/', start);
    if (end == std::string_view::npos) end = file_id.size();
    if (file_id.substr(start, end - start) == "..") return {};
    start = end + 1;
  }
  return root_ / std::string(file_id);
}

namespace {

bool inside(const fs::path& p, const fs::path& real_root) {
  std::error_code ec;
  const fs::path real = fs::canonical(p, ec);
  return !ec && paths::is_within(real, real_root);
}

}  // namespace

std::string ProjectFiles::read(std::string_view file_id) const {
  const fs::path p = confined(file_id);
  if (p.empty() || !exists_or_missing(p)) return {};
  if (!inside(p, real_root_)) return {};
  // Only a regular file is read, and opening never blocks (a FIFO).
  const std::optional<std::string> bytes = files::read_regular_file(p);
  if (!bytes) return {};
  if (text::is_valid_utf8(*bytes)) return text::translate_newlines(*bytes);
  return text::translate_newlines(text::decode_utf8_replace(*bytes));
}

std::int64_t ProjectFiles::size(std::string_view file_id) const {
  const fs::path p = confined(file_id);
  if (p.empty() || !inside(p, real_root_)) return 0;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return std::int64_t(st.st_size);
}

fs::path output_dir(const fs::path& root) {
  fs::path dir = root / ".ferrule";
  locations::check_data_dir_for_writing(dir, root);
  return dir;
}

std::string_view file_id_text(const json::Value& v) {
  if (!v.is_string()) throw AuditError("a file id is not text");
  return v.as_string();
}

}  // namespace quorvel::audit
