// Role markers and the intent-role weight table.
#include "quorvel/fer/roles.h"

#include <array>
#include <string>

#include "quorvel/common/text.h"
#include "quorvel/fer/substring_internal.h"

namespace quorvel::fer {
namespace {

// Each role's index here is the column that intent_role_weight reads in every WeightRow, so this
// order must match the column order of kWeights.
constexpr std::array<std::string_view, 6> kRoles = {"ui_surface", "logic", "shared_ui",
                                                    "code",       "docs",  "test"};

struct WeightRow {
  std::string_view intent;
  std::array<int, 6> weights;  // in the column order of kRoles
};

// clang-format off
constexpr std::array<WeightRow, 7> kWeights = {{
    //            ui_surface logic shared_ui code docs test
    {"edit",     { 3,         3,    1,        2,   -2,   1}},
    {"feature",  { 3,         4,    1,        2,   -2,   1}},
    {"debug",    { 2,         4,    0,        2,   -2,   2}},
    {"refactor", { 2,         3,    1,        3,   -2,   2}},
    {"test",     { 1,         2,    0,        1,   -2,   5}},
    {"explain",  { 1,         2,    0,        1,    2,   0}},
    {"general",  { 2,         2,    0,        1,   -1,   0}},  // also any unknown intent
}};
// clang-format on

}  // namespace

// The checks run in a fixed order and the first match decides. For example,
// "src/pages/api/orders.ts" holds both "/pages/" and "/api/" and gets "ui_surface", because
// surface directories are tested before logic ones. Directory markers carry a slash on each side,
// so "tests/x.py" at the top of a path matches none of them. All markers are lower case, so `p`
// must already be lower-cased.
std::string_view node_role_lowered(std::string_view p, std::string_view ext) {
  static constexpr std::array<std::string_view, 2> test_dirs = {"/test/", "/tests/"};
  // File-name conventions of JavaScript/TypeScript test runners.
  static constexpr std::array<std::string_view, 4> test_suffixes = {".test.ts", ".spec.ts",
                                                                    ".test.tsx", ".spec.tsx"};
  static constexpr std::array<std::string_view, 4> surface_dirs = {
      "/pages/", "/components/features/", "/views/", "/screens/"};
  static constexpr std::array<std::string_view, 5> logic_dirs = {"/api/", "/services/", "/store/",
                                                                 "/hooks/", "/utils/"};
  // The extension is checked first, so a ".md" file under "/tests/" is "docs". The comparison is
  // exact: ".MD" does not match.
  if (ext == ".md") return "docs";
  if (contains_any(p, test_dirs)) return "test";
  // Only the end of the whole path is compared, so "cart.test.ts::renderCart" is not a test, and
  // ".js" or ".py" names never match here.
  for (std::string_view s : test_suffixes) {
    if (text::ends_with(p, s)) return "test";
  }
  if (contains(p, "/components/ui/")) return "shared_ui";
  if (contains_any(p, surface_dirs)) return "ui_surface";
  if (contains_any(p, logic_dirs)) return "logic";
  return "code";
}

std::string_view node_role(std::string_view path, std::string_view ext) {
  return node_role_lowered(text::to_lower(path), ext);
}

// The row starts at the last entry ("general"), so an intent that matches no row, including one
// that differs only in case, reads that row. For example, ("Edit", "code") gives 1.
int intent_role_weight(std::string_view intent, std::string_view role) {
  const WeightRow* row = &kWeights.back();
  for (const WeightRow& r : kWeights) {
    if (r.intent == intent) {
      row = &r;
      break;
    }
  }
  // A role missing from kRoles weighs 0 under every intent, known or not.
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    if (kRoles[i] == role) return row->weights[i];
  }
  return 0;
}

}  // namespace quorvel::fer
