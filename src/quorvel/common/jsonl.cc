// One-object-per-line log reader shared by the action trail and the
// token-usage statistics.
#include "quorvel/common/jsonl.h"

#include <stdexcept>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/text.h"

namespace quorvel::jsonl {

json::Array read_objects(const std::filesystem::path& path) {
  std::error_code ec;
  const files::UniqueFd fd = files::open_regular(path, ec);
  if (!fd.valid()) {
    // As for the stored graph: a dangling link or a link loop is a missing
    // log; anything else (no permission to search the directory, a FIFO or
    // a device in the log's place) is an error.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
        ec == std::errc::too_many_symbolic_link_levels) {
      return {};
    }
    throw std::runtime_error("cannot read " + path.string() + ": " + ec.message());
  }
  std::string bytes;
  try {
    bytes = files::read_all(fd.get());
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot read " + path.string() + ": " + e.code().message());
  }
  json::Array rows;
  // The line boundaries are found on the bytes; in the parts that are UTF-8
  // they are the same as in decoded text. A line that is not UTF-8 (one
  // stray byte from another writer) is skipped like any other unusable
  // line: failing the whole read would disable every later run until the
  // log was repaired by hand.
  for (std::string_view line : text::splitlines(bytes)) {
    if (text::strip(line).empty() || !text::is_valid_utf8(line)) continue;
    try {
      json::Value v = json::parse(line);
      // The logs are written outside our control; a record of the wrong
      // shape is as unusable as one that does not parse.
      if (v.is_object()) rows.push_back(std::move(v));
    } catch (const json::ParseError&) {
    }
  }
  return rows;
}

}  // namespace quorvel::jsonl
