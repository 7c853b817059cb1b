// A structured summary on one short line: "Description. | Functions: ...".
#include <algorithm>

#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"
#include "quorvel/packwright/values.h"

namespace quorvel::packwright {
namespace {

// At most this many function signatures are listed.
constexpr std::size_t kCondensedFunctions = 5;
// The limit counts code points, not bytes, so a multibyte character is never split by the cut at
// the end.
constexpr std::size_t kMaxCodePoints = 300;

std::string signature(const std::string& name, const json::Object& fn) {
  std::string sig = name + "(";
  if (const json::Value* p = fn.find("params"); p != nullptr) {
    // An array of params goes through join_texts; any other value is shown through display.
    sig += p->is_array() ? join_texts(p->as_array(), p->as_array().size(), "params") : display(*p);
  }
  sig += ")";
  if (const json::Value* ret = fn.find("returns"); !is_empty(ret)) sig += " -> " + display(*ret);
  return sig;
}

}  // namespace

std::string condense_summary(const json::Value& summary) {
  // Anything but a map throws, while an empty map gives "".
  if (!summary.is_object()) throw json::TypeError("summary must be a map");
  const json::Object& s = summary.as_object();
  if (s.empty()) return "";
  std::vector<std::string> parts;
  if (const json::Value* d = s.find("description"); d != nullptr) {
    if (!d->is_string()) throw json::TypeError("summary field 'description' is not a text");
    std::string desc(text::strip(d->as_string()));
    if (!desc.empty()) {
      // "Parses input" becomes "Parses input.", so the description reads as a sentence before the
      // separator.
      if (desc.back() != '.') desc += '.';
      parts.push_back(std::move(desc));
    }
  }
  const json::Value* fns = s.find("functions");
  // A functions field that is missing, not a map, or empty is skipped without an error. A
  // description that is not a text throws instead.
  if (fns != nullptr && fns->is_object() && !fns->as_object().empty()) {
    std::string sigs;
    const auto& items = fns->as_object().items();
    // Only the first five entries in stored order are looked at. An entry with an empty name still
    // uses one of those places but adds nothing.
    const std::size_t n = std::min(kCondensedFunctions, items.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [name, entry] = items[i];
      if (name.empty()) continue;
      if (!entry.is_object()) throw json::TypeError("function entry '" + name + "' is not a map");
      if (!sigs.empty()) sigs += ", ";
      sigs += signature(name, entry.as_object());
    }
    if (!sigs.empty()) parts.push_back("Functions: " + sigs);
  }
  std::string text;
  // The parts are joined as "Desc. | Functions: ...". Either part can be absent, which leaves no
  // separator.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += " | ";
    text += parts[i];
  }
  return std::string(text::cp_prefix(text, kMaxCodePoints));
}

}  // namespace quorvel::packwright
