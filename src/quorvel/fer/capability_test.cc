// Capability index parsing, the optional-file policy and file boosts.
#include "quorvel/fer/capability.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace quorvel::fer {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using quorvel::testing::write_file;

// Holds one capability. The title line, the prose line and the directory without a dot add nothing
// to it.
constexpr std::string_view kExample =
    "# Capabilities\n"
    "## Checkout\n"
    "Keywords: Checkout, Payment , cart,,\n"
    "- `src/pages/checkout.tsx`\n"
    "- src/api/payment.ts\n"
    "- src/components/\n"
    "A sentence of prose\n";

// Keywords come out trimmed and lower-cased with empty pieces dropped, and the backticks around a
// file are removed.
TEST(CapabilityIndex, ParsesHeadingsKeywordsAndFileLines) {
  const auto caps = parse_capability_index(kExample);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].name, "Checkout");
  EXPECT_EQ(caps[0].keywords, (Strings{"checkout", "payment", "cart"}));
  EXPECT_EQ(caps[0].files, (Strings{"src/pages/checkout.tsx", "src/api/payment.ts"}));
}

// Covers every line kind. A repeated heading "## A" starts a second entry instead of merging into
// the first.
TEST(CapabilityIndex, LineKindsAndFlushRules) {
  const auto caps = parse_capability_index(
      "keywords: orphan\n- src/orphan.ts\n"  // before any heading: dropped
      "## A\r\n"
      "keywords: first\n"
      "KEYWORDS: Second, THIRD\n"  // replaces, any case
      "keywords : not a keywords line\n"
      "   - src/indented.ts  \n"  // trimmed first, so still a file line
      "1. src/numbered.ts\n"
      "- README.md\n"             // no slash
      "- ./src\n"                 // slash and dot
      "- src/lib/db.ts - the database\n"
      "- `src/a.ts` and more\n"   // only the leading backtick goes
      "- ` src/spaced.ts `\n"     // spaces inside the backticks stay
      "##B\n### C\n"              // no headings
      "## Empty\n"                // no keywords, no files: no entry
      "## A\n"
      "keywords: x\n"
      "keywords:\n"               // empties the list
      "- pkg/web.app/\n");
  // The orphan lines, the malformed headings and the empty heading add no entries, which leaves
  // two.
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].name, "A");
  // Only the last keywords line under the first A counts, because each keywords line replaces the
  // list.
  EXPECT_EQ(caps[0].keywords, (Strings{"second", "third"}));
  EXPECT_EQ(caps[0].files, (Strings{"src/indented.ts", "./src", "src/lib/db.ts - the database",
                                    "src/a.ts` and more", " src/spaced.ts "}));
  EXPECT_EQ(caps[1].name, "A");
  // An entry whose keyword list was emptied is still kept, because it has a file.
  EXPECT_EQ(caps[1].keywords, Strings{});
  EXPECT_EQ(caps[1].files, Strings{"pkg/web.app/"});
}

// Without dropping the mark, the first line would not start with "## " and the only entry would be
// lost.
TEST(CapabilityIndex, LeadingByteOrderMarkIsDropped) {
  const auto caps = parse_capability_index("\xEF\xBB\xBF## Checkout\nkeywords: pay\n");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].name, "Checkout");
}

// Each unusable path gives an empty list rather than an error. A link to a regular file is
// followed and read.
TEST(CapabilityIndex, MissingUnreadableOrNotAFileCountsAsEmpty) {
  const quorvel::testing::TempDir tmp;
  const fs::path& dir = tmp.path();
  EXPECT_TRUE(load_capability_index(dir / "missing.md").empty());
  EXPECT_TRUE(load_capability_index(dir).empty());  // a directory
  fs::create_symlink(dir / "gone.md", dir / "dangling.md");
  EXPECT_TRUE(load_capability_index(dir / "dangling.md").empty());

  write_file(dir / "index.md", "## Pay\nkeywords: pay\xFF\n- src/pay.ts\n");
  fs::create_symlink(dir / "index.md", dir / "link.md");
  const auto caps = load_capability_index(dir / "link.md");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].keywords, Strings{"pay"});  // undecodable byte dropped
}

// With the terms checkout and page, only checkout matches, since "page" is not "pages". Both files
// get 4 + 2 x 1 = 6. Adding payment gives 4 + 2 x 2 = 8.
TEST(CapabilityBoosts, BasePerSharedWordKeepingTheLargest) {
  const auto caps = parse_capability_index(kExample);
  auto boosts = capability_file_boosts({"checkout", "page"}, caps);
  ASSERT_EQ(boosts.size(), 2u);
  EXPECT_EQ(boosts[0].file, "src/pages/checkout.tsx");
  EXPECT_EQ(boosts[0].boost, 6);
  EXPECT_EQ(boosts[1].boost, 6);
  boosts = capability_file_boosts({"checkout", "payment"}, caps);
  EXPECT_EQ(boosts[0].boost, 8);

  // In both orders x.ts sits under Low (one shared word, 6) and under High (three, 10). It keeps
  // 10 whichever comes first, and its duplicate inside High adds no row, so two rows remain.
  for (const char* index : {"## Low\nkeywords: a1\n- s/x.ts\n## High\nkeywords: a1, b2, c3\n"
                            "- s/x.ts\n- s/y.ts\n- s/x.ts\n",
                            "## High\nkeywords: a1, b2, c3\n- s/y.ts\n- s/x.ts\n"
                            "## Low\nkeywords: a1\n- s/x.ts\n"}) {
    const auto b = capability_file_boosts({"a1", "b2", "c3"}, parse_capability_index(index));
    ASSERT_EQ(b.size(), 2u) << index;
    for (const FileBoost& fb : b) EXPECT_EQ(fb.boost, 10) << fb.file;
  }
  // Repeated keywords count once; keywords that are not whole terms never match.
  const auto rep = parse_capability_index("## R\nkeywords: cart, cart, sign-in, unit test\n- s/c.ts\n");
  // Only cart matches, and only once. "sign-in" and "unit test" are whole keywords and are not
  // split into words, so the boost is 4 + 2 = 6.
  EXPECT_EQ(capability_file_boosts({"cart", "sign", "unit"}, rep)[0].boost, 6);
  // Without any terms, or without a shared word, there are no rows.
  EXPECT_TRUE(capability_file_boosts({}, caps).empty());
  EXPECT_TRUE(capability_file_boosts({"zzz"}, caps).empty());
}

}  // namespace
}  // namespace quorvel::fer
