// The graph records every builder and reader shares: Node (file and symbol
// nodes), Edge, the node id of a file, edge de-duplication and the graph's
// limits. Serialised key sets and orders are a contract between programs;
// the key names themselves are in common/graph_keys.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::scanweave {

inline constexpr std::int64_t MAX_FILE_BYTES = 300000;
inline constexpr std::size_t MAX_CONTENT_CHARS = 24000;

// A project with this many scannable files or more is stored in SQLite.
inline constexpr std::size_t SQLITE_THRESHOLD = 30000;

// Suffix of a path's final component as written: from its last "." to the
// end when that dot is neither the first nor the last character, else empty.
std::string_view path_suffix(std::string_view name);
// The same lower-cased with full Unicode case mapping ("App.TSX" -> ".tsx").
std::string file_ext(std::string_view name);

struct Node {
  std::string id;
  std::string kind;
  std::string path;
  std::string ext;
  std::int64_t size = 0;
  std::vector<std::string> keywords;
  std::string content;
  std::string summary;
  std::string file_hash;
  std::string symbol_type;
  std::string name;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string body_hash;
  std::string confidence;
  bool exported = false;

  // 9 keys when kind == "file" exactly, the 13 symbol keys otherwise.
  json::Object as_dict() const;
  // Writes as_dict() to `w` field by field, without building it.
  void write_to(json::StreamWriter& w) const;
};

struct Edge {
  std::string from;
  std::string to;
  std::string rel;
  json::Object as_dict() const;  // keys from, to, rel
  void write_to(json::StreamWriter& w) const;  // as_dict(), streamed
  bool operator==(const Edge&) const = default;
};

// Node id of a file: root-relative "/"-joined path of the resolved file, "."
// for the root itself, or a lexical "../" path when it lies outside.
// Propagates filesystem errors (a link loop).
std::string rel(const std::filesystem::path& path, const std::filesystem::path& root);
// The same with an already resolved root (the scan resolves it once).
std::string rel_resolved(const std::filesystem::path& path, const std::filesystem::path& resolved_root);
// The same with the path already resolved as well.
std::string rel_of_resolved(const std::filesystem::path& resolved_path,
                            const std::filesystem::path& resolved_root);

// First edge of each (from, to, rel) wins; order kept.
std::vector<Edge> dedupe_edges(const std::vector<Edge>& edges);
// The same, in place: a caller done with its edges saves a copy of every one
// and the peak of holding both lists.
std::vector<Edge> dedupe_edges(std::vector<Edge>&& edges);

}  // namespace quorvel::scanweave
