// Source excerpts of a file's functions for the Key Code section. File ids
// come from a stored graph or a summary that may describe a hostile tree, so
// only regular files inside the project root are ever read, and only as far
// as the last line an excerpt shows.
#include <algorithm>
#include <system_error>

#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/source_lines.h"
#include "quorvel/packwright/values.h"

namespace quorvel::packwright {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxExcerpts = 3;
constexpr long long kDefaultSpan = 20;  // line_end = line_start + 20 when absent

// project_root/file_id when that path stays inside the root: a relative id
// without "..", no NUL, and no link along it that leads out.
std::optional<fs::path> path_inside_root(const fs::path& project_root, std::string_view file_id) {
  if (file_id.empty() || file_id.front() == '/' || file_id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  for (std::string_view seg : text::split(file_id, "/")) {
    if (seg == "..") return std::nullopt;
  }
  try {
    const fs::path root = paths::resolve(project_root);
    const fs::path target = paths::resolve(root / fs::path(file_id));
    if (!paths::is_within(target, root) || target == root) return std::nullopt;
    return target;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;  // a link loop: nothing readable there
  }
}

// A line index as stored: a whole number (a boolean counts as 0 or 1).
long long line_value(const json::Value& v, const std::string& name, const char* field) {
  if (v.is_int()) return v.as_int();
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  throw json::TypeError("function '" + name + "': " + field + " is not a whole number: " +
                        display(v));
}

struct Entry {
  const std::string* name;
  const json::Object* fields;
  long long start;
};

}  // namespace

std::string read_symbol_content(const fs::path& project_root, std::string_view file_id,
                                const json::Value& functions, long long max_lines) {
  if (!functions.is_object()) throw json::TypeError("functions must be a map");
  const std::optional<fs::path> path = path_inside_root(project_root, file_id);
  if (!path) return "";
  std::optional<SourceLines> lines = SourceLines::open(*path);
  if (!lines) return "";
  return symbol_excerpts(*lines, file_id, functions.as_object(), max_lines);
}

std::string symbol_excerpts(SourceLines& lines, std::string_view file_id, const json::Object& fns,
                            long long max_lines) {
  if (fns.empty()) return "";

  std::vector<Entry> sorted;
  sorted.reserve(fns.size());
  for (const auto& [name, value] : fns) {
    if (!value.is_object()) throw json::TypeError("function '" + name + "' is not a map");
    const json::Value* s = value.as_object().find("line_start");
    sorted.push_back({&name, &value.as_object(), s ? line_value(*s, name, "line_start") : 0});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.start < b.start; });

  // Lines are read as each range asks for them: whether the file reaches a
  // start, then up to the range's end, cut to the line budget first so that
  // a stored end far past the budget reads no further than what is shown.
  std::vector<std::string> chunks;
  long long total = 0;
  const std::size_t n = std::min(kMaxExcerpts, sorted.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& fn = sorted[i];
    // A range that starts past the end of the file has nothing to show. One
    // that ends before it starts (an end older than the start, or the
    // default end below a late start) shows its first line only, so the
    // line budget only ever counts lines that are shown.
    const json::Value* e = fn.fields->find("line_end");
    const long long stored_end = e ? line_value(*e, *fn.name, "line_end") : 0;
    const long long start = std::max(fn.start, 0LL);
    // The loop ends once the budget is used, so nothing is left here only
    // when max_lines is below one: nothing can be shown, and the file is not
    // read to learn which ranges lie inside it.
    const long long left = max_lines - total;
    if (left <= 0) break;
    // Ranges come in order of their start, and the ones before have been
    // copied out: no line before this start is asked for again, so reading
    // on to a start far into a huge file (or past its end) holds nothing of
    // what lies before it.
    lines.forget_before(static_cast<std::size_t>(start));
    if (!lines.read_through(static_cast<std::size_t>(start))) return "";
    if (static_cast<std::size_t>(start) >= lines.known()) continue;
    // fn.start is below the file's line count here, so the default end fits.
    const long long wanted = std::max(e ? stored_end : fn.start + kDefaultSpan, start);
    const long long last = wanted - start >= left ? start + left - 1 : wanted;
    if (!lines.read_through(static_cast<std::size_t>(last))) return "";
    const long long end =
        std::max(std::min(last, static_cast<long long>(lines.known()) - 1), start);
    std::string chunk = "# " + std::string(file_id) + "::" + *fn.name + " (lines " +
                        std::to_string(start + 1) + "-" + std::to_string(end + 1) + ")\n";
    for (long long l = start; l <= end; ++l) {
      if (l > start) chunk += '\n';
      chunk += lines[static_cast<std::size_t>(l)];
    }
    chunks.push_back(std::move(chunk));
    total += end - start + 1;
    if (total >= max_lines) break;
  }
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i) out += "\n\n";
    out += chunks[i];
  }
  return out;
}

}  // namespace quorvel::packwright
