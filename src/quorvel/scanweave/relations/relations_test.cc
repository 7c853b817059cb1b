// Relation edges: each rule group and language family, the suffix test, the
// path-mention scanner against the pattern it replaces, and the file id.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"

namespace quorvel::scanweave {
namespace {

// "to rel" per edge, in order.
std::vector<std::string> targets(const std::string& path, const std::string& text) {
  // Builds one "to rel" string per edge in emission order, and checks that every edge carries the
  // id passed in, since `from` is copied unchanged from the caller.
  std::vector<std::string> out;
  // The path here is used only for its suffix, which picks the language rules; the id is fixed to
  // "ID" so the expectations can ignore it.
  for (const Edge& e : parse_relations_with_id("ID", path, text)) {
    EXPECT_EQ(e.from, "ID");
    out.push_back(e.to + " " + e.rel);
  }
  return out;
}

// One table row: `label` names the case in failure traces, `path` selects language rules by its
// exact suffix, and `edges` lists the expected edges in order. That order is the all-files rules
// first, then the language rows, then path mentions.
struct RelationCase {
  const char* label;
  const char* path;
  const char* text;
  std::vector<std::string> edges;
};

// Expected lists follow rule order, not text order. In the javascript case the quoted-import rule
// finds "./styles.css" first, then import-from finds react and ./util, require finds lodash, and
// the line-start import finds React. The mention scanner comes last and yields "/styles.cs": "."
// is not a run character, so the run starts at "/", and "cs" is the listed extension. Duplicates
// are kept, so one target can appear twice.
TEST(RelationsTest, RuleGroupsByLanguage) {
  const RelationCase cases[] = {
      {"javascript", "web/app.js",
       "import React from 'react'\nimport { a } from './util'\nconst _ = require('lodash')\nimport \"./styles.css\"\n",
       {"./styles.css imports", "react imports", "./util imports", "lodash requires", "React imports",
        "/styles.cs references"}},
      {"import-from across a line end, brace list across lines",
       "a.ts", "import x\n  from 'y'\nimport {\n  a,\n} from 'z'\n",
       {"y imports", "x imports"}},
      {"from right after the blanks that follow import", "a.js", "import  from 'y'\nimport from 'z'\n",
       {"y imports", "from imports", "from imports"}},
      {"go block takes the first name only", "main.go",
       "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n", {"fmt imports"}},
      {"go single import", "main.go", "import \"encoding/json\"\n", {"encoding/json imports"}},
      {"python", "pkg/m.py", "from os.path import join\nimport sys\nimport a.b as c\n",
       {"sys imports", "a.b imports", "os.path imports"}},
      {"dart", "lib/main.dart",
       "import 'package:flutter/material.dart';\nexport 'src/a.dart';\npart 'b.dart';\npart of 'c.dart';\n",
       {"package:flutter/material.dart imports", "src/a.dart exports", "b.dart imports",
        "flutter/material.dart references", "src/a.dart references"}},
      {"swift", "App.swift", "import UIKit\n", {"UIKit imports", "UIKit imports"}},
      {"java", "A.java", "import java.util.List;\n", {"java.util.List imports", "java.util.List imports"}},
      {"kotlin script", "build.kts", "import a.b.C\n", {"a.b.C imports", "a.b.C imports"}},
      {"scala", "A.scala", "import x.y\n", {"x.y imports", "x.y imports"}},
      {"rust", "src/lib.rs",
       "use std::collections::HashMap;\nmod config;\n    use indented::Thing;\n    mod inner;\npub mod y;\n",
       {"std::collections::HashMap imports", "config imports"}},
      {"c include", "src/main.c",
       "#include \"util/str.h\"\n#include <stdio.h>\n  #include \"indented.h\"\n",
       {"util/str.h includes", "util/str.h references"}},
      {"c++ header", "x.hpp", "#include \"a.hpp\"\n", {"a.hpp includes"}},
      {"c#", "Main.cs", "using System.Text;\nusing Foo.Bar;\n", {"System.Text imports", "Foo.Bar imports"}},
      {"c# suffix is case-sensitive", "Main.CS", "using System.Text;\n", {}},
      {"rust suffix is case-sensitive", "lib.Rs", "use a::b;\n", {}},
      {"xaml first x:Class only", "Main.xaml",
       "<Window x:Class=\"App.Main\">\n<Page x:Class=\"App.Other\"/>\n", {"App.Main references"}},
      {"ruby", "app.rb", "require 'json'\nrequire_relative 'lib/loader'\n",
       {"json requires", "lib/loader requires"}},
      {"php", "index.php", "<?php\nuse App\\Models\\User;\n", {"App\\Models\\User imports"}},
      {"markdown mentions", "README.md",
       "See src/app.tsx, config/app.json, ./lib/a.py and README.md.\n",
       {"src/app.tsx references", "config/app.json references", "/lib/a.py references"}},
      {"lone carriage returns end no line", "a.py", "import os\rimport sys\r", {"os imports"}},
      {"no suffix", "Makefile", "import x\n", {"x imports"}},
      {"empty", "a.py", "", {}},
  };
  // SCOPED_TRACE attaches the label so a failing comparison names its case.
  for (const RelationCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(targets(c.path, c.text), c.edges);
  }
}

// Extensions are tried longest first, and the match ends right after the extension, with nothing
// required to follow it.
TEST(RelationsTest, PathMentionsTakeTheLongestListedExtension) {
  struct Mention {
    const char* text;
    std::vector<std::string_view> found;
  };
  // Traces: in "foo.bar/baz.go" the run "foo" is followed by ".bar", and no listed extension
  // starts with "bar", so scanning resumes and "bar/baz.go" matches. In "a/b.pyc/d.go" the first
  // match ends after "py", so the next run starts at "c". "docs.md" holds no "/" and is dropped,
  // and "txt" is not listed.
  const Mention cases[] = {
      {"src/app.tsx src/app.ts", {"src/app.tsx", "src/app.ts"}},
      {"config/app.json a/b.jsx a/b.js", {"config/app.json", "a/b.jsx", "a/b.js"}},
      {"a/b.cpp a/b.cs a/b.c x/y.hpp x/y.h k/m.kts k/m.kt", {"a/b.cpp", "a/b.cs", "a/b.c", "x/y.hpp", "x/y.h", "k/m.kts", "k/m.kt"}},
      // Nothing needs to follow the extension, and "." is not in the run.
      {"styles/site.css pkg/mod.pyc", {"styles/site.cs", "pkg/mod.py"}},
      {"foo.bar/baz.go", {"bar/baz.go"}},
      // A match may start right where the previous one ended.
      {"a/b.pyc/d.go", {"a/b.py", "c/d.go"}},
      {"README.md docs.md/ x/y.txt", {}},
      {"https://host.example/path/to/file.yaml", {"example/path/to/file.yaml"}},
  };
  // Each text is scanned separately and compared as views into it.
  for (const Mention& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_mentions(c.text), c.found);
  }
}

// The scanner must find what the pattern finds (alternatives ordered longest
// first), on random text made of the characters that matter.
TEST(RelationsTest, PathMentionScannerMatchesThePattern) {
  // The reference pattern lists the same extensions longest first, so its leftmost alternative
  // agrees with the scanner's first prefix hit.
  static const regex::Regex mention(
      R"(([A-Za-z0-9_\-\/]+\.(dart|go|py|tsx|ts|jsx|json|js|swift|rs|java|scala|kts|kt|cs|cpp|c|rb|php|hpp|h|md|yaml|yml)))");
  // "é", ":" and " " end runs, and "." tests the run/extension boundary.
  const char* alphabet[] = {"a", "/", "-", ".", "t", "s", "x", "j", "o", "n", "c", "p", "h", "k", "y",
                            "m", "d", " ", "é", "_", "Z", "7", ":"};
  std::mt19937 rng(18);
  // 5000 random texts of at most 29 pieces; the seed is fixed, so failures repeat.
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    const int len = static_cast<int>(rng() % 30);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    std::vector<std::string_view> expected;
    // Only group-1 matches holding a "/" are kept, matching the scanner's filter.
    for (const regex::Match& m : mention.finditer(text))
      if (m.group(1).find('/') != std::string_view::npos) expected.push_back(m.group(1));
    ASSERT_EQ(path_mentions(text), expected) << text;
  }
}

// The import-from rule is written to cross long blank runs once; it must
// find what the plain pattern finds. Only the rules for all files apply to a
// path without a suffix, and the alphabet holds no "/" for path mentions.
TEST(RelationsTest, ImportFromRuleMatchesThePlainPattern) {
  // The plain forms of the five all-files rules, in the same order as the rules they stand for,
  // with `rels` as the parallel relation names.
  static const regex::Regex plain[] = {
      regex::Regex(R"re(import\s+\(?\s*"([^"]+)")re"),
      regex::Regex(R"re(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])re"),
      regex::Regex(R"re(require\([\'"]([^\'"]+)[\'"]\))re"),
      regex::Regex(R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", regex::MULTILINE),
      regex::Regex(R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", regex::MULTILINE),
  };
  const char* rels[] = {"imports", "imports", "requires", "imports", "imports"};
  // Split keywords like "im"+"port" can join into "import". U+2028 and NBSP probe what \s covers;
  // both sides use the same engine, so the comparison holds either way.
  const char* alphabet[] = {"import", "from", " ", "  ", "\n", "\t", "\r", "'", "\"", "x", "\xC3\xA9",
                            "\xE2\x80\xA8", "\xC2\xA0", "im", "port", "fr", "om", "("};
  std::mt19937 rng(2);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int len = static_cast<int>(rng() % 16);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    std::vector<std::string> expected;
    for (std::size_t r = 0; r < std::size(plain); ++r)
      for (const regex::Match& m : plain[r].finditer(text)) expected.push_back(std::string(m.group(1)) + " " + rels[r]);
    // "notes" has no suffix, so only the all-files rules apply; the alphabet has no "/", so no
    // mentions. The expected list is built rule by rule in match order, as `apply` emits.
    ASSERT_EQ(targets("notes", text), expected) << text;
  }
}

// The suffix is taken from the last "." of the final component only. A leading-dot name or a
// trailing "." gives none, and case is kept.
TEST(RelationsTest, SuffixOfTheWalkedPath) {
  EXPECT_EQ(path_suffix("a/b/Main.CS"), ".CS");
  EXPECT_EQ(path_suffix("a.tar.gz"), ".gz");
  EXPECT_EQ(path_suffix("dir.d/Makefile"), "");
  EXPECT_EQ(path_suffix(".gitignore"), "");
  EXPECT_EQ(path_suffix("x/name."), "");
  EXPECT_EQ(path_suffix("x/.config.rs"), ".rs");
}

// The scanner jumps past a whole run at once, so one 300 kB run costs a single pass.
TEST(RelationsTest, LongIdentifierRunsStayCheap) {
  // 300 kB of one run followed by a far-away mention: one pass, one edge.
  std::string text(300000, 'a');
  text += " see/x.go";
  EXPECT_EQ(targets("big.js", text), (std::vector<std::string>{"see/x.go references"}));
}

TEST(RelationsTest, LongBlankRunsAfterImportDoNotFail) {
  // The plain import-from pattern gives up on the match limit here; the
  // word after the blanks is also a line-start import.
  for (const char* blank : {" ", "\t", "\n", " \n"}) {
    SCOPED_TRACE(testing::PrintToString(blank));
    std::string text = "import";
    // The repeat count divides by the blank's length so every variant is about 300 000 bytes.
    for (int i = 0; i < 300000 / static_cast<int>(std::strlen(blank)); ++i) text += blank;
    // The "x" comes from the line-start import rule, which crosses the blanks; no quoted rule
    // matches.
    EXPECT_EQ(targets("notes.md", text + "x"), (std::vector<std::string>{"x imports"}));
    // "y" comes from import-from via its second branch. "from" is then captured by the line-start
    // rule, which runs later and so appears second.
    EXPECT_EQ(targets("notes.md", text + "from 'y'"), (std::vector<std::string>{"y imports", "from imports"}));
    // A quote further on, not right after the blanks: no quoted import.
    EXPECT_EQ(targets("notes.md", text + "x \"y\""), (std::vector<std::string>{"x imports"}));
  }
}

TEST(RelationsTest, FileIdComesFromTheResolvedPath) {
  namespace fs = std::filesystem;
  // The root is cleared first so leftovers from an earlier run cannot affect the file id.
  const fs::path root = fs::path(::testing::TempDir()) / "relations_file_id";
  fs::remove_all(root);
  fs::create_directories(root / "src");
  const fs::path file = root / "src" / "mod.rs";
  // The file is created because the id comes from resolving the path against the root, and
  // resolution errors propagate.
  std::ofstream(file) << "use crate::x;\n";
  // The text is passed directly; the file's contents are never read here.
  const std::vector<Edge> edges = parse_relations(file, "use crate::x;\n", root);
  ASSERT_EQ(edges.size(), 1u);
  // The id is the path relative to the root, "src/mod.rs", with "/" separators.
  EXPECT_EQ(edges[0], (Edge{"src/mod.rs", "crate::x", "imports"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::scanweave
