// Loading the project's structured summaries. The file is optional and
// written by an outside tool: absence, unreadability and bad JSON count as
// "no summaries", but bytes that are not UTF-8 are reported, since they mean
// the producer is writing something else than it should. Only a file within
// the project is read.
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

namespace fs = std::filesystem;

json::Value load_summaries(const fs::path& project_root) {
  const fs::path path = project_root / ".ferrule" / "structured_summaries.json";
  json::Value empty{json::Object{}};

  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EBADF) return empty;
    throw fs::filesystem_error("cannot examine structured summaries", path,
                               std::error_code(errno, std::generic_category()));
  }
  // A stranger's tree may hold the file, or .ferrule itself, as a link to
  // anywhere: text from outside the project must never reach a pack. A file
  // that does not lie within the project counts as absent, judged by the
  // path's links and again by the file opened, since a link can be switched
  // to an outside target between the two.
  fs::path root;
  try {
    root = paths::resolve(project_root);
    if (!paths::is_within(paths::resolve(path), root)) return empty;
  } catch (const std::exception&) {
    return empty;  // links that loop lead nowhere to read
  }
  std::error_code ec;
  const files::UniqueFd fd = files::open_regular(path, ec);
  if (!fd.valid() || !paths::opened_within(fd.get(), root)) return empty;
  std::string bytes;
  try {
    bytes = files::read_all(fd.get());
  } catch (const std::system_error&) {
    return empty;
  }
  if (!text::is_valid_utf8(bytes)) {
    throw std::runtime_error("structured summaries " + path.string() + " are not valid UTF-8");
  }
  std::string_view doc = bytes;
  if (text::starts_with(doc, "\xEF\xBB\xBF")) doc.remove_prefix(3);
  json::Value v;
  try {
    v = json::parse(doc);  // a second byte-order mark is a syntax error
  } catch (const json::ParseError&) {
    return empty;
  }
  return v.is_object() ? v : empty;
}

}  // namespace quorvel::packwright
