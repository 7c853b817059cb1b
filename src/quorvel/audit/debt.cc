// Debt score and fix roadmap.
#include "quorvel/audit/debt.h"

#include <algorithm>
#include <cstdint>

#include "quorvel/audit/values.h"

namespace quorvel::audit {

namespace {

// The coverage figure (100 when absent) and the untested list.
struct Coverage {
  // Kept as a JSON value, not a number, so an int or float coverage keeps its type in the score
  // and in the roadmap text.
  json::Value pct = 100;
  // Never null after coverage_of: it points into the report or at a static empty list, so a
  // Coverage must not outlive its report.
  const json::Array* untested = nullptr;
};

// A missing test_coverage gives the defaults, 100 and no untested files. A present one must be a
// map, and its untested entry, if present, must be a list. coverage_pct is taken as stored and
// only checked by number_of when it is used.
Coverage coverage_of(const json::Object& r) {
  static const json::Array empty;
  Coverage c;
  c.untested = &empty;
  const json::Value* tc = r.find("test_coverage");
  if (tc == nullptr) return c;
  const json::Object& m = as_map(*tc, "test_coverage");
  if (const json::Value* p = m.find("coverage_pct")) c.pct = *p;
  if (const json::Value* u = m.find("untested")) {
    if (!u->is_array()) throw AuditError("'untested' is not a list");
    c.untested = &u->as_array();
  }
  return c;
}

// A bool counts as 1 or 0 instead of raising; any other non-number raises AuditError, naming what.
double number_of(const json::Value& v, std::string_view what) {
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  if (!v.is_number()) throw AuditError(std::string(what) + " is not a number");
  return v.as_double();
}

std::int64_t capped(std::int64_t v, std::int64_t cap) { return std::min(v, cap); }

// Distinct values in first-seen order, at most `limit`.
void add_distinct(json::Array& files, const json::Value& v, std::size_t limit) {
  // A linear search keeps first-seen order: u.ts, u.ts, v.ts with limit 4 give [u.ts, v.ts]. Once
  // limit files are held, later values are dropped even when they are new.
  if (files.size() < limit && std::find(files.begin(), files.end(), v) == files.end()) files.push_back(v);
}

json::Object task(int week, std::string label, json::Array files, std::string why) {
  return json::Object{{"week", week}, {"label", std::move(label)}, {"files", std::move(files)}, {"why", std::move(why)}};
}

const json::Value& file_of(const json::Value& entry) { return required(as_map(entry, "finding"), "file"); }

}  // namespace

// The coverage term is 60 minus the percentage, floored at 0, so 60% or more costs nothing. Each
// list term is its length divided or doubled, then capped. Example: 45% coverage, 9 dead exports
// and 2 cycles give 15 + 3 + 4 = 22.
json::Value debt_score(const json::Object& r) {
  const Coverage cov = coverage_of(r);
  auto n = [&](std::string_view key) { return std::int64_t(list_or_empty(r, key).size()); };
  const std::int64_t rest = capped(n("dead_exports") / 3, 15) + capped(2 * n("circular_deps"), 10) +
                            capped(2 * n("copy_paste"), 10) + capped(n("db_in_routes"), 5) +
                            capped(n("todos") / 4, 5) + capped(n("missing_error_handling") / 3, 5);
  // An int coverage keeps integer math and an int result. Any other value goes through number_of
  // and gives a double, so 45.5 gives 14.5 + rest.
  if (cov.pct.is_int()) {
    const std::int64_t c = cov.pct.as_int();
    return std::min<std::int64_t>(std::max<std::int64_t>(0, 60 - c) + rest, 100);
  }
  const double c = number_of(cov.pct, "coverage_pct");
  return std::min(std::max(0.0, 60 - c) + double(rest), 100.0);
}

std::string debt_color(const json::Value& score) {
  const double s = number_of(score, "debt_score");
  // The bands are half-open: 29.9 is green, 30 is yellow, 60 is red.
  return s < 30 ? "green" : s < 60 ? "yellow" : "red";
}

std::string debt_label(const json::Value& score) {
  const double s = number_of(score, "debt_score");
  return s < 30 ? "LOW" : s < 60 ? "MEDIUM" : "HIGH";
}

json::Array fix_roadmap(const json::Object& r) {
  json::Array tasks;
  const Coverage cov = coverage_of(r);
  // Strictly below 50. The files are the first three untested entries as stored, without removing
  // duplicates, unlike the later tasks.
  if (number_of(cov.pct, "coverage_pct") < 50) {
    json::Array files;
    for (std::size_t i = 0; i < cov.untested->size() && i < 3; ++i) files.push_back((*cov.untested)[i]);
    tasks.push_back(task(1, "Add tests to largest untested modules", std::move(files),
                         "Only " + plain_text(cov.pct) + "% test coverage"));
  }
  const json::Array& db = list_or_empty(r, "db_in_routes");
  if (!db.empty()) {
    json::Array files;
    // file_of requires each finding to be a map with a file key, else AuditError.
    for (std::size_t i = 0; i < db.size() && i < 3; ++i) files.push_back(file_of(db[i]));
    tasks.push_back(task(1, "Move DB calls out of route handlers", std::move(files),
                         "Direct DB in routes = no separation of concerns, untestable"));
  }
  const json::Array& copies = list_or_empty(r, "copy_paste");
  if (!copies.empty()) {
    json::Array files;
    // Only the first three copy groups are read, and their files are merged up to four; the count
    // in the reason still covers every group.
    for (std::size_t i = 0; i < copies.size() && i < 3; ++i) {
      const json::Value& symbols = required(as_map(copies[i], "copy group"), "symbols");
      if (!symbols.is_array()) throw AuditError("'symbols' is not a list");
      for (const json::Value& s : symbols.as_array()) add_distinct(files, file_of(s), 4);
    }
    tasks.push_back(task(2, "Extract duplicated functions to shared util", std::move(files),
                         std::to_string(copies.size()) +
                             " duplicate function group(s) \u2014 single bug fix = fix everywhere"));
  }
  const json::Array& cycles = list_or_empty(r, "circular_deps");
  if (!cycles.empty()) {
    json::Array files;
    // Only the first two cycles add ids, at most four distinct.
    for (std::size_t i = 0; i < cycles.size() && i < 2; ++i) {
      if (!cycles[i].is_array()) throw AuditError("a cycle is not a list");
      for (const json::Value& id : cycles[i].as_array()) add_distinct(files, id, 4);
    }
    tasks.push_back(task(2, "Break circular imports", std::move(files),
                         "Circular deps prevent tree-shaking and cause init-order bugs"));
  }
  const json::Array& dead = list_or_empty(r, "dead_exports");
  // Four or fewer dead exports give no task. At most six entries are scanned, for at most four
  // files.
  if (dead.size() >= 5) {
    json::Array files;
    for (std::size_t i = 0; i < dead.size() && i < 6; ++i) add_distinct(files, file_of(dead[i]), 4);
    tasks.push_back(task(3, "Remove " + std::to_string(dead.size()) + " dead exports", std::move(files),
                         "Dead code increases bundle size and confuses readers"));
  }
  const json::Array& unguarded = list_or_empty(r, "missing_error_handling");
  if (!unguarded.empty()) {
    json::Array files;
    // Tasks are not sorted by week, so this week-2 task follows the week-3 dead-export task.
    for (std::size_t i = 0; i < unguarded.size() && i < 5; ++i) add_distinct(files, file_of(unguarded[i]), 4);
    tasks.push_back(task(2, "Add error handling to " + std::to_string(unguarded.size()) + " external call(s)",
                         std::move(files), "Unhandled network/RPC errors cause silent failures in production"));
  }
  return tasks;
}

}  // namespace quorvel::audit
