// Test helpers of the selection's and the filter's tests: a small project,
// and the selection and filter written the direct way, as the reference
// the indexed versions must agree with.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/common/json_events.h"
#include "quorvel/common/paths.h"
#include "quorvel/revertward/attention.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/ranking.h"
#include "quorvel/revertward/target_filter.h"
#include "quorvel/revertward/testing_internal.h"
#include "quorvel/revertward/texts.h"
#include "support/testing.h"

namespace quorvel::revertward::testing {

using ::quorvel::testing::MemFile;

inline constexpr std::int64_t kNow = 1700000000;

// The log parsed whole as the hook parses it.
inline std::optional<Attention> by_document(std::string_view text) {
  try {
    const json::Value log = json::parse(text, document_options());
    if (!log.is_object()) return std::nullopt;
    return score_actions(log, kNow);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

class SelectAtRisk : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"src/app.ts", "src/lib/u.ts", "srcx/c.ts", "other.ts"}) write_file(root() / f, "");
  }
  fs::path root() const { return tmp_ / "p"; }
  Attention attention(const std::vector<std::pair<std::string, double>>& scores) {
    Attention a;
    for (const auto& [path, score] : scores) {
      AttentionRecord& r = a.at(path);
      r.score = score;
      r.edits = static_cast<std::int64_t>(score);
    }
    return a;
  }
  // The selection from every record, checked against the selection from
  // only the records that TargetFilter keeps (what a streamed log holds).
  std::vector<std::string> select(const std::vector<std::string>& targets, const Attention& a) {
    std::vector<std::string> out, filtered_out;
    for (const AtRisk& e : select_at_risk(targets, root().string(), a, nullptr)) out.push_back(e.path);
    TargetFilter filter(targets, root().string(), nullptr);
    Attention filtered;
    for (const auto& [path, rec] : a.entries()) {
      if (AttentionRecord* r = filtered.at_if(path, std::ref(filter))) *r = rec;
    }
    for (const AtRisk& e : select_at_risk(targets, root().string(), filtered, nullptr))
      filtered_out.push_back(e.path);
    EXPECT_EQ(filtered_out, out);
    EXPECT_LE(filtered.entries().size(), a.entries().size());
    return out;
  }
  TempDir tmp_;
};


// The selection and the filter written the direct way: every target
// normalised on its own and compared with every key. The reference for the
// indexed versions, which must give the same answers in the same order.
inline std::string reference_key(const std::string& root, const std::string& key) {
  std::string formed = form_path(key);
  try {
    return paths::resolve(join_path(root, formed)).native();
  } catch (const std::exception&) {
    return formed;
  }
}

inline bool reference_directory(const NormalPath& t) {
  struct stat st;
  return t.resolved && ::stat(t.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::vector<AtRisk> reference_select(const std::vector<std::string>& targets, const std::string& root,
                                     const Attention& attention) {
  std::vector<AtRisk> at_risk;
  const auto& entries = attention.entries();
  auto take = [&](std::size_t i) {
    if (entries[i].record.score >= kAtRiskScore) at_risk.push_back({entries[i].path, entries[i].record});
  };
  for (const std::string& raw : targets) {
    const NormalPath target = normalize(raw, nullptr);
    if (reference_directory(target)) {
      std::set<std::string> files_seen;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string p = reference_key(root, entries[i].path);
        if (paths::is_within(p, target.path) && files_seen.insert(p).second) take(i);
      }
      continue;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (reference_key(root, entries[i].path) == target.path) {
        take(i);
        break;
      }
    }
  }
  return at_risk;
}

inline bool reference_keeps(const std::vector<std::string>& targets, const std::string& root, const std::string& key) {
  const std::string p = reference_key(root, key);
  for (const std::string& raw : targets) {
    const NormalPath t = normalize(raw, nullptr);
    if (reference_directory(t) ? paths::is_within(p, t.path) : p == t.path) return true;
  }
  return false;
}

inline std::string show(const std::vector<AtRisk>& at_risk) {
  std::string out;
  for (const AtRisk& e : at_risk) out += e.path + " " + std::to_string(e.record.score) + "/" + std::to_string(e.record.edits) + "; ";
  return out;
}

// The indexed selection, filter and ranking against the reference for the
// targets and keys given.
inline void expect_as_reference(const std::vector<std::string>& targets, const std::string& root, const Attention& a,
                         const std::vector<std::string>& keys) {
  const std::vector<AtRisk> expected = reference_select(targets, root, a);
  ASSERT_EQ(show(select_at_risk(targets, root, a, nullptr)), show(expected));
  const Ranking want = rank(expected);
  const Ranking got = rank_at_risk(targets, root, a, nullptr);
  ASSERT_EQ(show(got.top), show(want.top));
  ASSERT_EQ(got.max_edits, want.max_edits);
  TargetFilter filter(targets, root, nullptr);
  for (const std::string& key : keys) ASSERT_EQ(filter(key), reference_keeps(targets, root, key)) << key;
}

// Links that lead a key to a target under another name: in the last place
// (also one left dangling), in a directory on the way, and before a "..".
inline void plant_links(const fs::path& root) {
  fs::create_directories(root / "docs");
  fs::create_symlink("../src/app.ts", root / "docs/alias.ts");
  fs::create_symlink("../missing/x.ts", root / "docs/dangling.ts");
  fs::create_symlink("../src/lib", root / "docs/lib");
  fs::create_symlink("../loop", root / "docs/loop");
}

// The log streamed with the filter as the hook reads it.
inline std::optional<Attention> by_filtered_stream(std::string_view text, TargetFilter& filter, std::size_t window = 64) {
  const MemFile file(text);
  json::EventReader in(file.fd(), "log", window);
  std::optional<Attention> a = score_log(in, kNow, filter);
  return a;
}

inline std::string logged_action(std::string_view kind, std::string_view file) {
  return "{\"kind\": \"" + std::string(kind) + "\", \"ts\": 1700000000, \"payload\": {\"file\": \"" +
         std::string(file) + "\"}}";
}


}  // namespace quorvel::revertward::testing
