// Capability index reader and the file boosts it yields.
#include "quorvel/fer/capability.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "quorvel/common/files.h"
#include "quorvel/common/text.h"

namespace quorvel::fer {
namespace {

// Checked only at the very start of the text; parse_capability_index removes at most one copy.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Builds one capability at a time: line() fills name, keywords and files, and flush() moves them
// into out when a new heading starts or the text ends.
struct Reader {
  std::vector<CapabilityEntry> out;
  std::string name;
  std::vector<std::string> keywords;
  std::vector<std::string> files;

  // An entry needs a name and at least one keyword or file, or its pending data is thrown away.
  // Lines before the first heading are dropped this way, because name is still empty then. The
  // clears after the moves leave every member empty for the next heading, whatever state the moves
  // left behind.
  void flush() {
    if (!name.empty() && (!keywords.empty() || !files.empty())) {
      out.push_back(CapabilityEntry{std::move(name), std::move(keywords), std::move(files)});
    }
    name.clear();
    keywords.clear();
    files.clear();
  }

  void line(std::string_view raw) {
    const std::string_view s = text::strip(raw);
    if (s.empty()) return;
    // The heading marker must be followed by a space, so "##B" and "### C" start nothing.
    if (text::starts_with(s, "## ")) {
      flush();
      name = std::string(text::strip(s.substr(3)));
    } else if (text::starts_with(text::to_lower(s), "keywords:")) {
      // The value is read from the line as written, after its first colon.
      keywords.clear();
      const std::string_view value = s.substr(s.find(':') + 1);
      // Pieces are trimmed and lower-cased, and empty ones are skipped: "Checkout, Payment ,
      // cart,," gives checkout, payment, cart.
      for (std::string_view piece : text::split(value, ",")) {
        const std::string_view k = text::strip(piece);
        if (!k.empty()) keywords.push_back(text::to_lower(k));
      }
    } else if (text::starts_with(s, "- ")) {
      // The line is trimmed before the backticks go, so spaces inside backticks stay. Only
      // backticks at the two ends are removed.
      const std::string_view v = text::strip_chars(text::strip(s.substr(2)), "`");
      // The slash and the dot may sit anywhere. "README.md" and "src/components/" are skipped,
      // while "./src" and "src/lib/db.ts - the database" are kept.
      if (v.find('/') != std::string_view::npos && v.find('.') != std::string_view::npos) {
        files.emplace_back(v);
      }
    }
  }
};

}  // namespace

std::vector<CapabilityEntry> parse_capability_index(std::string_view text) {
  // An index saved with a byte-order mark would otherwise lose its first
  // heading, and with it the first capability.
  if (text::starts_with(text, kBom)) text.remove_prefix(kBom.size());
  Reader r;
  for (std::string_view l : text::splitlines(text)) r.line(l);
  // Emits the last entry, which no later heading flushes.
  r.flush();
  return std::move(r.out);
}

std::vector<CapabilityEntry> load_capability_index(const std::filesystem::path& path) {
  // Missing, unreadable or not a regular file (a FIFO would hold every
  // retrieval): no capabilities.
  const std::optional<std::string> bytes = files::read_regular_file(path);
  if (!bytes) return {};
  return parse_capability_index(text::decode_utf8_ignore(*bytes));
}

std::vector<FileBoost> capability_file_boosts(const std::vector<std::string>& query_terms,
                                              const std::vector<CapabilityEntry>& caps) {
  // These are views into the caller's terms and are compared exactly as given. Unlike keywords,
  // query terms are not lower-cased here.
  const std::set<std::string_view> terms(query_terms.begin(), query_terms.end());
  std::vector<FileBoost> out;
  // Maps a file to its row in out. The keys view strings held in caps, which lives for the whole
  // call.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const CapabilityEntry& cap : caps) {
    // Keywords are lower-cased again and put in a set, so a keyword written twice adds to the
    // overlap only once.
    std::set<std::string> kws;
    for (const std::string& k : cap.keywords) kws.insert(text::to_lower(k));
    int overlap = 0;
    for (const std::string& k : kws) {
      if (terms.count(k)) ++overlap;
    }
    if (overlap == 0) continue;
    // One shared word gives 4 + 2 = 6, and three give 10.
    const int base = 4 + 2 * overlap;
    for (const std::string& f : cap.files) {
      // A file listed by several matching capabilities, or twice by one, keeps a single row at its
      // first position with the largest base.
      auto it = index.find(f);
      if (it == index.end()) {
        index.emplace(f, out.size());
        out.push_back(FileBoost{f, base});
      } else {
        out[it->second].boost = std::max(out[it->second].boost, base);
      }
    }
  }
  return out;
}

}  // namespace quorvel::fer
