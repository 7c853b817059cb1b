// The language table: the extension sets derived from it, the path-mention
// order, and patterns shared between rows.
#include "quorvel/scanweave/languages/languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quorvel::scanweave {
namespace {

using Exts = std::vector<std::string_view>;

TEST(Languages, DerivedExtensionSets) {
  EXPECT_EQ(symbol_extensions(),
            (Exts{".ts", ".tsx", ".js", ".jsx", ".py", ".rs", ".java", ".kt", ".kts", ".scala", ".cs",
                  ".rb", ".php", ".c", ".cpp", ".h", ".hpp", ".dart", ".swift", ".go"}));
  const Exts scannable = scannable_extensions();
  EXPECT_EQ(std::set<std::string_view>(scannable.begin(), scannable.end()),
            (std::set<std::string_view>{".go", ".py", ".js", ".jsx", ".ts", ".tsx", ".swift", ".rs",
                                        ".java", ".cs", ".rb", ".php", ".kt", ".kts", ".scala", ".c",
                                        ".cpp", ".h", ".hpp", ".dart", ".json", ".yaml", ".yml", ".md",
                                        ".xaml"}));
  EXPECT_EQ(scannable.size(), 25u) << "an extension listed by two languages";
  // Lookups are exact: callers lower-case first where the rule wants it.
  EXPECT_TRUE(is_symbol_ext(".kts"));
  EXPECT_FALSE(is_symbol_ext(".xaml"));
  EXPECT_TRUE(is_scannable_ext(".xaml"));
  EXPECT_FALSE(is_scannable_ext(".PY"));
  EXPECT_FALSE(is_scannable_ext(""));
  EXPECT_EQ(language_for(".hpp"), language_for(".c"));
}

TEST(Languages, MentionExtensionsPutLongerOnesFirst) {
  const auto mentions = mention_extensions();
  const std::set<std::string_view> got(mentions.begin(), mentions.end());
  EXPECT_EQ(got, (std::set<std::string_view>{"dart", "go", "py", "tsx", "ts", "jsx", "json", "js", "swift",
                                             "rs", "java", "scala", "kts", "kt", "cs", "cpp", "c", "rb",
                                             "php", "hpp", "h", "md", "yaml", "yml"}));
  // Of two extensions where one begins the other, the longer comes first.
  for (std::size_t i = 0; i < mentions.size(); ++i)
    for (std::size_t j = i + 1; j < mentions.size(); ++j)
      EXPECT_FALSE(mentions[j].size() > mentions[i].size() && mentions[j].starts_with(mentions[i]))
          << mentions[i] << " before " << mentions[j];
}

TEST(Languages, NamesAreUniqueAndRowsCompileToSharedPatterns) {
  std::set<std::string_view> names;
  for (const Language* language : languages()) {
    EXPECT_TRUE(names.insert(language->name).second) << language->name;
    const CompiledRows& rows = compiled_rows(*language);
    EXPECT_EQ(rows.relations.size(), language->relations.size());
    EXPECT_EQ(rows.keywords.size(), language->keywords.size());
    EXPECT_EQ(rows.summary.size(), language->summary.size());
  }
  // Python's keyword and summary rows use one pattern: compiled once.
  const CompiledRows& python = compiled_rows(*language_for(".py"));
  EXPECT_EQ(python.keywords[0], python.summary[0]);
  // Equal text and flags from different rows give the same pattern, other
  // flags another one.
  static const char a[] = R"(^import\s+(\w+))", b[] = R"(^import\s+(\w+))";
  EXPECT_EQ(&compiled({a, regex::MULTILINE}), &compiled({b, regex::MULTILINE}));
  EXPECT_NE(&compiled({a, regex::MULTILINE}), &compiled({a, regex::NONE}));
}

// A keyword row with its own search must find exactly what its pattern's
// finditer finds. The texts sit where such a search skips ahead: what may
// stand before and after a type word or a "(", separators that Python
// counts as white space, multi-byte letters and blanks, and calls,
// conditions and returns that look like declarations.
TEST(Languages, KeywordRowSearchesFindWhatTheirPatternsFind) {
  const std::vector<std::string> texts = {
      "package a;\npublic class Foo {\n  public static final int count() {}\n  List<T> get(int x) {}\n}\n",
      "x\n  if (a) { foo.bar(x); return run(y); }\n  Map<K, V>[] table (\n",
      "x public class Xpublic class Y {} private final interface I enum E record R(int a)\n",
      "x classy class\tZ interfacenum enum  _e class 9 class\n",
      "x;\n\x1cint foo() {\n\x1c\037class B {}\n\x1dprivate\x1evoid go\x1f() {}\n",
      "x \u00a0class \u00e9t\u00e9 {}\n  int caf\u00e9() {}\n  \u00e9 run() {}\nint\u2003x() {}\n",
      "(((\n  a b (\n(",
      "",
  };
  for (const Language* language : languages()) {
    const CompiledRows& rows = compiled_rows(*language);
    for (std::size_t i = 0; i < language->keywords.size(); ++i) {
      if (!language->keywords[i].matches) continue;
      const regex::Regex& re = *rows.keywords[i];
      for (const std::string& text : texts) {
        std::vector<std::string> want, got;
        for (const regex::Match& m : re.finditer(text))
          want.push_back(std::to_string(m.start()) + " " + std::string(m.group()));
        language->keywords[i].matches(re, text, [&](const regex::Match& m) {
          got.push_back(std::to_string(m.start()) + " " + std::string(m.group()));
        });
        EXPECT_EQ(got, want) << language->name << " row " << i << " on " << text;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::scanweave
