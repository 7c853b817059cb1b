// File keywords: route and decorator routes, declared names per language,
// leading docstring and block comment words, HTTP-call pieces, the cap.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {
namespace {

using Words = std::vector<std::string>;

// One expectation: a label for SCOPED_TRACE, the extension that picks the language rows, the file
// text, and the exact token list in order.
struct KeywordCase {
  const char* label;
  const char* ext;
  const char* text;
  Words keywords;
};

TEST(KeywordsTest, RoutesAndHttpCalls) {
  // Every case expects a fully ordered list: route tokens come before declared names, and
  // lower-cased method names come before route pieces.
  const KeywordCase cases[] = {
      {"empty", ".py", "", {}},
      {"route in a markdown sample", ".md", "Try `app.get('/health', handler)`.\n", {"get", "health"}},
      {"parameter piece too short", ".js", "router.get('/users/:id', h)\n", {"get", "users"}},
      {"method matched in any case", ".go", "r.HandleFunc('/api/orders/{orderId}', h)\n",
       {"handlefunc", "api", "orders", "orderid"}},
      {"route and decorator passes share tokens", ".py", "@app.post('/items/{item_id}')\ndef create(): pass\n",
       {"post", "items", "item_id", "create"}},
      {"decorator pass only", ".py", "@bp.get('/items')\n", {"get", "items"}},
      // Upper-cased then lower-cased: the long s folds to a plain s.
      {"full case mapping", ".js", "app.po\xC5\xBFt('/x/orders')\n", {"post", "orders"}},
      {"query string fuses with the last piece", ".js", "fetch('/api/users?sort=asc')\n", {"api", "userssortasc"}},
      {"host before its first dot, file before its dot", ".js",
       "axios.get(\"https://api.example.com/v1/orders.json\")\n", {"api", "orders"}},
      {"upper-case scheme is not removed", ".py", "requests.get('HTTPS://Example.com/x')\n", {"https:", "example"}},
      {"scheme removed anywhere in the url", ".js", "fetch(`/proxy/http://inner.host/data`)\n",
       {"proxy", "inner", "data"}},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole vector is compared, so both the order and the absence of duplicates are checked.
    EXPECT_EQ(extract_keywords(c.text, c.ext), c.keywords);
  }
}

TEST(KeywordsTest, DeclaredNamesByExtension) {
  // Names are expected in full first, then as camel pieces ("loadUser" gives "loaduser", "load",
  // "user"). Calls, conditions, prototypes, unexported Go functions and extensions without keyword
  // rows add nothing.
  const KeywordCase cases[] = {
      {"typescript exports", ".ts",
       "export default async function loadUser() {}\nexport { alphaBeta, gamma as delta }\nfunction hidden() {}\n",
       {"loaduser", "load", "user", "alphabeta", "alpha", "beta", "gamma", "delta"}},
      {"python first-column defs", ".py",
       "def _private():\n    pass\nclass XMLParser:\n    def __init__(self):\n        pass\n    def method(self):\n"
       "        pass\ndef load_user_profile():\n    pass\n",
       {"xmlparser", "xml", "parser", "load_user_profile", "load", "user", "profile"}},
      {"go exported functions", ".go", "func (s *Server) Start() {}\nfunc parse() {}\n", {"start"}},
      {"c function heads", ".c",
       "int main(int argc, char **argv) {\n  return 0;\n}\nvoid run(void) {\n  x = 1;\n  else if (ready) {\n"
       "  y = 2;\n}\nint foo(void);\nstruct Point { int x; };\n",
       {"main", "run", "point"}},
      {"xaml", ".xaml",
       "<Window x:Class=\"Shop.Views.MainWindow\" xmlns=\"u\">\n  <Button x:Name=\"SaveButton\" />\n"
       "  <ListView>\n  <local:Card />\n</Window>\n",
       {"mainwindow", "main", "window", "savebutton", "save", "button", "listview"}},
      {"ruby", ".rb", "module Billing\n  class InvoiceMaker\n    def self.build\n", {"billing", "invoicemaker", "invoice", "maker", "self"}},
      {"php", ".php", "<?php\ninterface Payable {}\nfunction charge_card() {}\n", {"payable", "charge_card"}},
      {"rust", ".rs", "pub(crate) fn parse_args() {}\nimpl Display for Token {}\n", {"parse_args", "token"}},
      {"swift", ".swift", "public final class ViewModel {}\n  override func viewDidLoad() {}\n",
       {"viewmodel", "view", "model", "viewdidload", "did", "load"}},
      {"dart", ".dart", "abstract class Repo {}\n  Future<void> fetchAll() async {}\n  if (x) {\n",
       {"repo", "fetchall", "fetch", "all"}},
      {"java", ".java", "public class OrderService {\n  public List<Order> findAll() {\n",
       {"orderservice", "order", "service", "findall", "find", "all"}},
      // A match may start right after one whose name ends in a modifier word.
      {"java name ending in a modifier word", ".java", " class Xpublic class Bar", {"xpublic", "bar"}},
      {"kotlin", ".kt", "data class UserDto(val id: Int)\nfun mapUser() {}\n",
       {"userdto", "user", "dto", "mapuser", "map"}},
      {"c#", ".cs", "public sealed class Cart {\n  public async Task<int> Total() {\n",
       {"cart", "total"}},
      {"kotlin script gets no names", ".kts", "class Foo {}\nfun bar() {}\n", {}},
      {"scala gets no names", ".scala", "class Foo\n", {}},
      {"upper-case extension gets no names", ".PY", "def handler(): pass\n", {}},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The trace label names the failing case.
    EXPECT_EQ(extract_keywords(c.text, c.ext), c.keywords);
  }
}

TEST(KeywordsTest, LeadingDocstringAndBlockComment) {
  // The 200-character case holds forty four-letter words, each followed by a blank: exactly 200
  // characters. The window therefore ends just before "zzzzzz". "Inc" is dropped for being under
  // four letters, and ".md" shows that the docstring pass ignores the extension.
  const KeywordCase cases[] = {
      {"docstring words of four letters or more", ".py",
       "\"\"\"Loads the user profile data from disk, 3x faster.\"\"\"\n",
       {"loads", "user", "profile", "data", "from", "disk", "faster"}},
      {"docstring too short", ".py", "\"\"\"Short.\"\"\"\n", {}},
      {"docstring after a first line", ".py", "# header\n\"\"\"Loads the user profile.\"\"\"\n", {}},
      {"block comment on its first line", ".ts", "/** Renders the user list. */\n", {"renders", "user", "list"}},
      {"block comment text on its second line", ".ts", "/**\n * Renders the user list.\n */\n", {}},
      {"only the first 200 characters", ".md",
       "\"\"\"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt "
       "uuuu vvvv wwww xxxx yyyy zzzz aaab bbbc cccd ddde eeef fffg gggh hhhi iiij jjjk kkkl lllm mmmn nnno zzzzzz\"\"\"",
       {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff", "gggg", "hhhh", "iiii", "jjjj", "kkkk", "llll", "mmmm",
        "nnnn", "oooo", "pppp", "qqqq", "rrrr", "ssss", "tttt", "uuuu", "vvvv", "wwww", "xxxx", "yyyy", "zzzz",
        "aaab", "bbbc", "cccd", "ddde", "eeef", "fffg", "gggh", "hhhi", "iiij", "jjjk", "kkkl", "lllm", "mmmn", "nnno"}},
      {"comments only", ".py", "# a\n# b\n# This module is empty on purpose\n", {}},
      {"block comment only", ".c", "/* Copyright 2024 Shop Inc. */\n", {"copyright", "shop"}},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The same exact-list comparison as the other tables.
    EXPECT_EQ(extract_keywords(c.text, c.ext), c.keywords);
  }
}

TEST(KeywordsTest, DocstringWindowCountsCodePoints) {
  // The text holds 195 two-byte "é" (390 bytes but 195 code points), then " abcd". The window of
  // 200 code points ends exactly after "abcd", so "efgh" falls outside. A window counted in bytes
  // would end inside the "é" run and find no word.
  std::string doc = "\"\"\"";
  for (int i = 0; i < 195; ++i) doc += "\xC3\xA9";  // é
  doc += " abcd efgh\"\"\"";
  EXPECT_EQ(extract_keywords(doc, ".py"), (Words{"abcd"}));
}

TEST(KeywordsTest, KeepsTheFirstEightyInPassOrder) {
  std::string text;
  // Sixty fetch calls feed the HTTP pass, which runs last, with tokens u100 to u159.
  for (int i = 0; i < 60; ++i) text += "fetch('/u" + std::to_string(100 + i) + "')\n";
  // Sixty routes feed the first pass with "get" plus r100 to r159, which is 61 tokens.
  for (int i = 0; i < 60; ++i) text += "app.get('/r" + std::to_string(100 + i) + "')\n";
  const Words kw = extract_keywords(text, ".js");
  // Sixty-one route tokens fill slots 0 to 60, which leaves nineteen slots for u100 to u118.
  ASSERT_EQ(kw.size(), 80u);
  // Route tokens come first although the calls come first in the text.
  EXPECT_EQ(kw[0], "get");
  EXPECT_EQ(kw[1], "r100");
  EXPECT_EQ(kw[60], "r159");
  EXPECT_EQ(kw[61], "u100");
  EXPECT_EQ(kw[79], "u118");
}

// The Java-family rules refuse to start just after a blank, which keeps long
// blank runs linear; the matches must be those of the plain patterns.
TEST(KeywordsTest, JavaRuleGuardChangesNoMatch) {
  // The two Java-family bodies without their guard: class-like heads and method heads.
  const char* bodies[] = {
      R"re((?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+([A-Za-z_]\w*))re",
      R"re((?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()re",
  };
  // Fragments chosen to build modifier runs, blank runs, keywords, names, brackets and a
  // multi-byte letter.
  const char* alphabet[] = {"public", "static", "final", "private", " ", "  ", "\n", "class", "if", "record",
                            "Foo", "x", "_", "(", "<", ">", "[]", ";", "\t", "é", "c"};
  // A fixed seed makes every generated text, and any failure, repeatable.
  std::mt19937 rng(11);
  for (const char* body : bodies) {
    const regex::Regex plain(body);
    // The guard forbids a match from starting right after a blank character.
    const regex::Regex guarded(std::string("(?<!\\s)") + body);
    for (int n = 0; n < 20000; ++n) {
      std::string text;
      // Each text joins 0 to 13 random fragments.
      const int len = static_cast<int>(rng() % 14);
      for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
      std::vector<std::string> a, b;
      // Each match is recorded as its start plus group 1, so a shifted start counts as a
      // difference.
      for (const regex::Match& m : plain.finditer(text)) a.push_back(std::to_string(m.start()) + std::string(m.group(1)));
      for (const regex::Match& m : guarded.finditer(text)) b.push_back(std::to_string(m.start()) + std::string(m.group(1)));
      // ASSERT stops at the first differing text and prints it.
      ASSERT_EQ(a, b) << body << " on [" << text << "]";
    }
  }
}

}  // namespace
}  // namespace quorvel::scanweave
