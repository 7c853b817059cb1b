// Shared symbol machinery: line models, body hashes, block ends, the
// TypeScript name classification and the record builder every regex
// extractor hands its declarations to.
#include "quorvel/scanweave/symbols/symbol_common.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quorvel/common/md5.h"
#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {

Lines split_lines(std::string_view content) { return text::splitlines(content); }

LineIndex::LineIndex(std::string_view text) {
  const char* base = text.data();
  const char* p = base;
  const char* end = base + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!hit) break;
    const char* nl = static_cast<const char*>(hit);
    newlines_.push_back(static_cast<std::size_t>(nl - base));
    p = nl + 1;
  }
}

std::int64_t LineIndex::line_of(std::size_t offset) const {
  // Newlines strictly before `offset`.
  auto it = std::lower_bound(newlines_.begin(), newlines_.end(), offset);
  return static_cast<std::int64_t>(it - newlines_.begin());
}

std::int64_t line_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return static_cast<std::int64_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::string body_hash(const Lines& lines, std::int64_t start, std::int64_t end) {
  const auto n = static_cast<std::int64_t>(lines.size());
  std::int64_t lo = std::max<std::int64_t>(start, 0);
  std::int64_t hi = std::min(end + 1, n);  // exclusive
  if (lo < hi) {
    // Lines are views into the file text: when every boundary in the range
    // is a single "\n", the joined body is that slice of the text already.
    bool contiguous = true;
    // Each adjacent pair must be exactly one "\n" apart. A "\r\n" or any other boundary fails the
    // check and takes the join below, which is why CRLF and LF texts give the same hash.
    for (std::int64_t i = lo; contiguous && i + 1 < hi; ++i) {
      const char* after = lines[i].data() + lines[i].size();
      contiguous = lines[i + 1].data() == after + 1 && *after == '\n';
    }
    if (contiguous) {
      const char* first = lines[lo].data();
      const char* last = lines[hi - 1].data() + lines[hi - 1].size();
      return md5::short_hex(std::string_view(first, std::size_t(last - first)));
    }
  }
  std::string joined;
  if (lo < hi) {
    // Reserves once: the hi-lo-1 "\n" separators plus the line lengths. For lines "l0" and "l1"
    // that is 1 + 2 + 2 = 5 bytes.
    std::size_t total = static_cast<std::size_t>(hi - lo - 1);
    for (std::int64_t i = lo; i < hi; ++i) total += lines[i].size();
    joined.reserve(total);
    for (std::int64_t i = lo; i < hi; ++i) {
      if (i > lo) joined.push_back('\n');
      joined.append(lines[i]);
    }
  }
  return md5::short_hex(joined);
}

// The rules are tried in order and the first hit wins. The HTTP check is an exact, case-sensitive
// comparison, so "get" and "GETTER" fall through to the later rules.
Classification classify_ts(std::string_view name, bool exported) {
  static constexpr std::array<std::string_view, 7> kHttpMethods = {
      "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  if (std::find(kHttpMethods.begin(), kHttpMethods.end(), name) != kHttpMethods.end())
    return {"api_route", "high"};
  // "use" is three ASCII bytes, so the fourth code point starts at byte 3.
  if (name.size() > 3 && name.substr(0, 3) == "use") {
    std::size_t pos = 3;
    // Only the code point right after "use" decides a hook. "useState" qualifies, while "user",
    // "use_Effect" and "use1" do not, because "r", "_" and "1" are not uppercase.
    if (text::is_uppercase(text::next_cp(name, pos))) return {"hook", "high"};
  }
  if (exported) {
    std::size_t pos = 0;
    // An empty exported name counts as not upper-case and gets "high".
    bool upper = !name.empty() && text::is_uppercase(text::next_cp(name, pos));
    return {"use_case", upper ? "medium" : "high"};
  }
  return {"utility", "medium"};
}

bool occurs_within_chars(std::string_view text, std::size_t pos, std::size_t chars,
                         std::string_view needle) {
  // A code point takes at most 4 bytes: cut the view first so that the
  // code-point count never walks the rest of a large file.
  const std::string_view head = text.substr(std::min(pos, text.size()), chars * 4);
  // A pos past the end gives an empty head, so the result is false for any non-empty needle.
  return text::cp_prefix(head, chars).find(needle) != std::string_view::npos;
}

namespace {

// Occurrences of `brace` minus those written as backslash + brace.
std::int64_t unescaped_count(std::string_view line, char brace) {
  // Each brace adds one and drops it again when the byte before it is a backslash, so "\{"
  // contributes 0 to the count.
  std::int64_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == brace) {
      ++n;
      if (i > 0 && line[i - 1] == '\\') --n;
    }
  }
  return n;
}

// Leading whitespace in code points, with the Unicode whitespace set.
std::size_t indent_of(std::string_view line, bool* blank) {
  // Stops at the first code point is_space rejects. blank is true for an empty or all-whitespace
  // line, and callers skip such lines.
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < line.size()) {
    std::size_t next = pos;
    char32_t cp = text::next_cp(line, next);
    if (!text::is_space(cp)) break;
    ++count;
    pos = next;
  }
  *blank = pos == line.size();
  return count;
}

}  // namespace

std::int64_t find_block_end_ts(const Lines& lines, std::int64_t start) {
  const auto n = static_cast<std::int64_t>(lines.size());
  std::int64_t depth = 0;
  bool found_open = false;
  const std::int64_t limit = std::min(start + 400, n);
  for (std::int64_t i = start; i < limit; ++i) {
    std::int64_t opens = unescaped_count(lines[i], '{');
    std::int64_t closes = unescaped_count(lines[i], '}');
    depth += opens - closes;
    if (opens > 0) found_open = true;
    // A line that opens and closes its own block, "{ return 1; }", leaves depth 0 and returns that
    // same line.
    if (found_open && depth <= 0) return i;
  }
  return std::min(start + 100, n - 1);
}

std::int64_t find_block_end_py(const Lines& lines, std::int64_t start) {
  // Not grouped on purpose: only "def" may be indented; "class" and "@"
  // end a block only in the first column.
  static const regex::Regex kBlockStart(R"(\s*(?:async\s+)?def\s+|class\s+|@)");
  const auto n = static_cast<std::int64_t>(lines.size());
  // A start on the last line, or past it, is its own end.
  if (start + 1 >= n) return start;
  bool blank = false;
  const std::size_t base_indent = indent_of(lines[start], &blank);
  std::int64_t last_content = start;
  for (std::int64_t i = start + 1; i < n; ++i) {
    const std::size_t indent = indent_of(lines[i], &blank);
    if (blank) continue;
    // A non-matching line at lower indentation, such as "x = 1", still counts as content. For "def
    // f():\n    return 1\n\nx = 1\n\ndef g():" the result is 3, because blank lines never update
    // last_content.
    if (indent <= base_indent && kBlockStart.match(lines[i])) return last_content;
    last_content = i;
  }
  return last_content;
}

std::int64_t window_end(const Lines& lines, std::int64_t start, std::int64_t window) {
  return std::min(start + window, static_cast<std::int64_t>(lines.size()) - 1);
}

SymbolRecorder::SymbolRecorder(std::string_view file_path, std::string_view content,
                               EndRule rule, bool drop_underscore_names)
    : file_path_(file_path),
      content_(content),
      rule_(rule),
      drop_underscore_names_(drop_underscore_names),
      index_(content) {}

// Splitting is deferred and cached through mutable members, so const callers such as end_of can
// trigger it. The views point into content_.
const Lines& SymbolRecorder::lines() const {
  if (!lines_ready_) {
    lines_ = split_lines(content_);
    lines_ready_ = true;
  }
  return lines_;
}

bool SymbolRecorder::seen(std::string_view name) const {
  return seen_.find(name) != seen_.end();
}

std::int64_t SymbolRecorder::end_of(std::int64_t line_no) const {
  switch (rule_.kind) {
    case EndRule::Kind::BraceBlock:
      return find_block_end_ts(lines(), line_no);
    case EndRule::Kind::Indent:
      return find_block_end_py(lines(), line_no);
    case EndRule::Kind::Window:
      break;
  }
  // Kind::Window breaks out of the switch to share this fixed-window return.
  return window_end(lines(), line_no, rule_.window);
}

void SymbolRecorder::add(std::string_view name, std::int64_t line_no, std::string_view sym_type,
                         std::string_view confidence, bool exported) {
  // Duplicates are rejected before end_of runs, so a repeated name never pays for a block scan.
  // The underscore filter returns before add_with_end, so the name is never inserted into seen_.
  if (name.empty() || seen(name)) return;
  if (drop_underscore_names_ && name.front() == '_') return;
  add_with_end(name, line_no, end_of(line_no), sym_type, confidence, exported);
}

void SymbolRecorder::add(std::string_view name, std::int64_t line_no, std::string_view sym_type,
                         bool exported) {
  add(name, line_no, sym_type, "high", exported);
}

void SymbolRecorder::add_with_end(std::string_view name, std::int64_t line_no,
                                  std::int64_t line_end, std::string_view sym_type,
                                  std::string_view confidence, bool exported) {
  if (name.empty()) return;
  // emplace reports false for a name already present, which is what makes the first name win.
  if (!seen_.emplace(name).second) return;
  SymbolRecord rec;
  // The 2 is for "::", giving ids such as "src/x.go::User".
  rec.id.reserve(file_path_.size() + 2 + name.size());
  rec.id.append(file_path_).append("::").append(name);
  rec.name = std::string(name);
  rec.symbol_type = std::string(sym_type);
  rec.line_start = line_no;
  rec.line_end = line_end;
  // Hashes line_no through line_end inclusive; body_hash clamps any part that lies outside the
  // file.
  rec.body_hash = body_hash(lines(), line_no, line_end);
  rec.confidence = std::string(confidence);
  rec.exported = exported;
  rec.keywords = name_keywords(name);
  symbols_.push_back(std::move(rec));
}

std::vector<SymbolRecord> SymbolRecorder::take() { return std::move(symbols_); }

}  // namespace quorvel::scanweave
