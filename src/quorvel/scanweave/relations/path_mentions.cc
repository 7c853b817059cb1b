// Path-like mentions of source and document files in any text: a run of
// [A-Za-z0-9_-/] followed by "." and a listed extension, kept when it holds
// a "/". A byte scanner: a backtracking pattern for this is quadratic on long
// identifier runs, and files of 300 kB with such runs exist (minified code).
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/relations/relations_internal.h"

namespace quorvel::scanweave {
namespace {

bool mention_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/';
}

}  // namespace

// Same matches as `([A-Za-z0-9_\-\/]+\.(tsx|ts|...))`, the extensions those
// of the scanned languages longest first (mention_extensions), found left
// to right without overlap: the class holds no ".", so a match starting in a
// run must take the whole rest of the run, and a run that is not followed by
// "." and an extension holds no match at all. Nothing needs to follow the
// extension: site.css yields site.cs.
std::vector<std::string_view> path_mentions(std::string_view text) {
  const std::span<const std::string_view> extensions = mention_extensions();
  std::vector<std::string_view> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!mention_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t q = i;
    while (q < n && mention_char(text[q])) ++q;
    std::size_t ext_len = 0;
    if (q < n && text[q] == '.') {
      const std::string_view rest = text.substr(q + 1);
      for (std::string_view ext : extensions) {
        if (rest.substr(0, ext.size()) == ext) {
          ext_len = ext.size();
          break;
        }
      }
    }
    if (ext_len == 0) {
      i = q;
      continue;
    }
    const std::size_t end = q + 1 + ext_len;
    const std::string_view candidate = text.substr(i, end - i);
    if (candidate.find('/') != std::string_view::npos) out.push_back(candidate);
    i = end;  // the next match may start right after the extension
  }
  return out;
}

}  // namespace quorvel::scanweave
