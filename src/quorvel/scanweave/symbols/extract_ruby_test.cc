// Ruby extractor: leading blank lines in the match, names cut at the first
// non-word character, the underscore filter and the 40-line window.
#include <gtest/gtest.h>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::show;
using Rows = std::vector<testing::Row>;

TEST(ExtractSymbolsRb, Fixture) {
  EXPECT_EQ(show(extract_symbols_rb(testing::read_fixture("ruby/account.rb"), "account.rb")),
            show(Rows{
                {"balance", "use_case", 2, 30, true, "high"},
                {"self", "use_case", 6, 30, true, "high"},
                {"total", "use_case", 13, 30, true, "high"},
                {"valid", "use_case", 18, 30, true, "high"},
                {"name", "use_case", 21, 30, true, "high"},
                {"Account", "model", 1, 30, true, "high"},
                {"Api", "model", 28, 30, true, "high"},
            }));
}

TEST(ExtractSymbolsRb, CasesTable) {
  const std::vector<Case> cases = {
      {"the small class of the record builder's example",
       "class Account\n\n  def balance\n    0\n  end\nend\n",
       {{"balance", "use_case", 1, 5, true, "high"}, {"Account", "model", 0, 5, true, "high"}}},
      {"leading blank lines from the start of the text", "\n\n\ndef top\nend\n",
       {{"top", "use_case", 0, 4, true, "high"}}},
      {"operator methods, underscore names and singleton classes",
       "class A\n  def ==(o)\n  end\n  def _cache\n  end\n  class << self\n  end\nend\n",
       {{"A", "model", 0, 7, true, "high"}}},
      {"an underscore name is dropped without blocking its plain form",
       "def _cache_key\nend\ndef cache_key\nend\ndef cache_key\nend\n",
       {{"cache_key", "use_case", 2, 5, true, "high"}}},
      {"namespaced classes and modules", "class Foo::Bar\nend\nmodule Api::V1\nend\n",
       {{"Foo", "model", 0, 3, true, "high"}, {"Api", "model", 2, 3, true, "high"}}},
      {"commented-out definitions are not found", "# def old\n# class Old\n", {}},
      {"CR-only line ends find only the first definition", "class A\r  def b\r  end\rend\r",
       {{"A", "model", 0, 3, true, "high"}}},
      {"multi-byte method names", "def größe\nend\n", {{"größe", "use_case", 0, 1, true, "high"}}},
      {"a byte-order mark hides a definition on the first line",
       "\xEF\xBB\xBF" "class A\nend\nclass B\nend\n", {{"B", "model", 2, 3, true, "high"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(extract_symbols_rb(c.source, "a.rb")), show(c.rows)) << c.label;
  }
}

TEST(ExtractSymbolsRb, WindowOfFortyLines) {
  // There are 100 numbered lines with the def at index 10, so the end is 10 + 40 = 50.
  EXPECT_EQ(show(extract_symbols_rb(testing::numbered_lines(100, 10, "def run"), "a.rb")),
            show(Rows{{"run", "use_case", 10, 50, true, "high"}}));
  // With 30 lines and the def at 3, 3 + 40 = 43 passes the last index, 29, so the window is cut
  // there.
  EXPECT_EQ(show(extract_symbols_rb(testing::numbered_lines(30, 3, "def run"), "a.rb")),
            show(Rows{{"run", "use_case", 3, 29, true, "high"}}));
}

}  // namespace
}  // namespace quorvel::scanweave
