// The capability index: a hand-written Markdown list of a project's
// capabilities with their keywords and files, and the file boosts that a
// query's terms earn from it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fer {

struct CapabilityEntry {
  std::string name;                   // heading text, trimmed; never empty
  std::vector<std::string> keywords;  // lower-case, in written order
  std::vector<std::string> files;     // as written (trimmed, backticks stripped)
};

// Parses index text: "## " headings start entries, a "keywords:" line (any
// case) replaces the keyword list, "- " lines holding a "/" and a "." add a
// file entry; other lines are ignored. One leading byte-order mark is
// dropped. Never fails.
std::vector<CapabilityEntry> parse_capability_index(std::string_view text);

// Reads and parses the index at `path` (links followed). The index is an
// optional input: a path that is missing, not a regular file or unreadable
// gives no entries. Undecodable bytes are dropped. Never fails.
std::vector<CapabilityEntry> load_capability_index(const std::filesystem::path& path);

struct FileBoost {
  std::string file;  // a file entry exactly as written in the index
  int boost;         // 4 + 2 x shared words of its best matching capability
};

// The boost of every file entry of the capabilities whose keywords share a
// word with the query terms, in the order of first boost.
std::vector<FileBoost> capability_file_boosts(const std::vector<std::string>& query_terms,
                                              const std::vector<CapabilityEntry>& caps);

}  // namespace quorvel::fer
