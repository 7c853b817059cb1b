// Subsystem 3 services the scan calls per file: relation edges, file
// keywords, the file summary, and the keywords of an identifier.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave {

// All functions take valid UTF-8 (the scan's decoded text) and keep no state
// beyond their compiled patterns.

// Relation edges of one file ("imports", "requires", "exports", "includes",
// "references"), rule by rule and in match order within a rule, duplicates
// allowed; `to` is the raw captured text. `path` is the file-system path as
// walked, `root` the root as the scan received it; `from` is rel(path, root),
// whose resolution errors (a link loop) propagate. Language rules follow the
// path's own suffix, case-sensitively.
std::vector<Edge> parse_relations(const std::filesystem::path& path, std::string_view text,
                                  const std::filesystem::path& root);
// The same with the file id already computed (the scan computes it once);
// `path_text` is the walked path, used only for its suffix. Never fails.
std::vector<Edge> parse_relations_with_id(const std::string& from_id, std::string_view path_text,
                                          std::string_view text);

// Keywords of a file: route calls, decorator routes, declared names by `ext`
// (the lower-cased suffix, compared exactly), words of a leading docstring or
// block comment, path pieces of HTTP calls; at most 80 distinct tokens in
// first-seen order. Never fails.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);

// One-line summary of at most 250 code points: the file's lead (or "Handles"
// and words of `path`, the file id) and up to five declared names. May be
// empty. Never fails.
std::string make_summary(std::string_view content, std::string_view path, std::string_view ext);

// Keywords of an identifier, at most 10: the whole name, its camel-case
// parts, its "_" pieces; each lower-cased, stripped of "_" at both ends, at
// least 3 code points long, listed once in first-seen order.
std::vector<std::string> name_keywords(std::string_view name);

// Camel-case parts of an identifier, lower-cased, each at least 3 code points
// long (measured before lower-casing), in order; repeats kept. Case boundaries
// are ASCII only ("XMLParser" -> xml, parser; "page2Title" -> page2, title).
std::vector<std::string> split_camel(std::string_view name);

}  // namespace quorvel::scanweave
