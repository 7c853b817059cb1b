// Machinery every regex symbol extractor shares: the two line models (a "\n"
// count for line_start, the splitlines list for line_end and body hashes),
// block-end detection, the TypeScript classification and the record builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

// The line list of a text, split at each line boundary (\n, \r, \r\n as one,
// \v, \f, \x1c-\x1e, \x85, U+2028, U+2029); views into the text, which must
// outlive the list. No empty line after a final break; empty text -> {}.
using Lines = std::vector<std::string_view>;
Lines split_lines(std::string_view content);

// Positions of every "\n" of one text, found once, so that the line of many
// matches costs a binary search each rather than a rescan from the start.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // Number of "\n" bytes before byte offset `offset` (offsets past the end
  // count the whole text).
  std::int64_t line_of(std::size_t offset) const;

 private:
  std::vector<std::size_t> newlines_;
};

// The same count for a single lookup: "\n" bytes among text[0, offset).
std::int64_t line_of(std::string_view text, std::size_t offset);

// First 8 hex digits of the MD5 of lines[start..end] (inclusive, clamped like
// a slice) joined with "\n"; an empty selection gives "d41d8cd9".
std::string body_hash(const Lines& lines, std::int64_t start, std::int64_t end);

// Symbol type and confidence of a TypeScript/JavaScript function name:
// HTTP method -> api_route/high, useX -> hook/high, exported -> use_case
// (medium when the name starts upper-case), else utility/medium.
struct Classification {
  std::string_view symbol_type;
  std::string_view confidence;
};
Classification classify_ts(std::string_view name, bool exported);

// Line of the brace that closes the block opening at or after `start`
// (escaped "\{" and "\}" not counted), reading at most 400 lines; falls back
// to min(start + 100, last line). `start` must index `lines`.
std::int64_t find_block_end_ts(const Lines& lines, std::int64_t start);

// Last non-blank line of the indented block starting at `start`, ending in
// front of a line at the same or less indentation that starts a def, a
// column-0 class or a column-0 decorator. `start` must index `lines`.
std::int64_t find_block_end_py(const Lines& lines, std::int64_t start);

// Fixed window: min(start + window, last line index).
std::int64_t window_end(const Lines& lines, std::int64_t start, std::int64_t window);

// Whether `needle` occurs in the first `chars` code points of text[pos..]
// (the "public" windows of the PHP and Java-family extractors).
bool occurs_within_chars(std::string_view text, std::size_t pos, std::size_t chars,
                         std::string_view needle);

// How a recorder computes line_end.
struct EndRule {
  enum class Kind { BraceBlock, Indent, Window } kind;
  std::int64_t window = 0;  // lines after line_start, for Kind::Window

  static constexpr EndRule brace_block() { return {Kind::BraceBlock, 0}; }
  static constexpr EndRule indent() { return {Kind::Indent, 0}; }
  static constexpr EndRule lines_after(std::int64_t w) { return {Kind::Window, w}; }
};

// Window sizes per language family.
inline constexpr std::int64_t kWindowRuby = 40;
inline constexpr std::int64_t kWindowRustGoC = 50;
inline constexpr std::int64_t kWindowJavaCsDartSwift = 60;

// The record builder of one extractor call. It owns that call's line list,
// "\n" index, result list and seen-name set; the first name handed to it
// wins, an empty name is dropped, and each accepted name yields one record
// with body hash and name keywords. `content` must outlive the recorder.
//
// Typical use:
//   SymbolRecorder rec(file_path, content, EndRule::lines_after(60));
//   for (const auto& m : PATTERN.finditer(content))
//     rec.add(m.group(1), rec.line_of(m.start()), "model", exported);
//   return rec.take();
class SymbolRecorder {
 public:
  // `drop_underscore_names`: names starting with "_" are dropped without
  // being marked as seen (the Ruby rule).
  SymbolRecorder(std::string_view file_path, std::string_view content, EndRule rule,
                 bool drop_underscore_names = false);

  // The line list, split on first use (a file without symbols never needs it).
  const Lines& lines() const;
  std::string_view content() const { return content_; }
  // Number of "\n" in content before byte offset `offset`.
  std::int64_t line_of(std::size_t offset) const { return index_.line_of(offset); }
  bool seen(std::string_view name) const;

  // Full form (the TypeScript member): line_end from the configured rule.
  void add(std::string_view name, std::int64_t line_no, std::string_view sym_type,
           std::string_view confidence, bool exported);
  // Confidence "high" (the windowed members: Rust, Go, C/C++, Java, C#, Dart, Swift).
  void add(std::string_view name, std::int64_t line_no, std::string_view sym_type,
           bool exported);
  // With a line_end the caller computed (extractors that build records
  // themselves); the seen/empty-name rules still apply.
  void add_with_end(std::string_view name, std::int64_t line_no, std::int64_t line_end,
                    std::string_view sym_type, std::string_view confidence, bool exported);

  // The records in discovery order; the recorder is spent afterwards.
  std::vector<SymbolRecord> take();

 private:
  std::int64_t end_of(std::int64_t line_no) const;

  std::string_view file_path_;
  std::string_view content_;
  EndRule rule_;
  bool drop_underscore_names_;
  mutable Lines lines_;
  mutable bool lines_ready_ = false;
  LineIndex index_;
  std::vector<SymbolRecord> symbols_;
  // Transparent lookup: asking for a view allocates nothing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> seen_;
};

// Byte classes the hand-written extractor scanners share.
inline bool ascii_space(char c) { return (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= ' '); }
inline bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

}  // namespace quorvel::scanweave
