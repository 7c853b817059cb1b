// File summaries: leads (docstring, doc comment, first substantial line),
// path words, the names sentence and the code-point cuts.
#include <string>

#include <gtest/gtest.h>

#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {
namespace {

// One row of a table-driven check. `label` names the row in failure output. `path`, `ext` and
// `text` go to make_summary as file id, extension and content, and `summary` is the exact string
// expected back. `text` is a std::string so rows can join literals with kLoginBody.
struct SummaryCase {
  const char* label;
  const char* path;
  const char* ext;
  std::string text;
  const char* summary;
};

// Holds three definitions, yet rows using it expect a count of 2 with only login and AuthClient
// shown, so the underscore-led _hash stays out of the names sentence.
const std::string kLoginBody =
    "def login():\n    pass\ndef _hash():\n    pass\nclass AuthClient:\n    pass\n";

// Each row pins one way a lead is chosen or passed over. With nothing qualifying in the first five
// lines, the "Handles ..." sentence from path words takes its place: docs/notes.txt gives "Handles
// docs notes."
TEST(SummaryTest, LeadsAndNames) {
  const SummaryCase cases[] = {
      {"no lead: path words", "src/auth/login_handler.py", ".py",
       "import os\nimport re\n\nX = 1\nY = 2\n" + kLoginBody,
       "Handles auth login handler. Contains 2 functions/classes: login, AuthClient."},
      {"docstring lead", "src/auth/login_handler.py", ".py",
       "\"\"\"Login request handling for the web API.\"\"\"\n" + kLoginBody,
       "Login request handling for the web API. Contains 2 functions/classes: login, AuthClient."},
      {"docstring whitespace collapses", "a.py", ".py", "'''\n  Alpha\x1c\x1c" "beta\n   gamma   delta\n\"\"\"\n",
       "Alpha beta gamma delta."},
      {"doc comment lead and five names", "web/src/components/UserCard.tsx", ".tsx",
       "/**\n * Renders the user card with avatar and actions.\n */\nexport function UserCard() {}\n"
       "function Avatar() {}\nfunction formatName() {}\nclass CardStore {}\nfunction loadUser() {}\n"
       "function extra() {}\n",
       "Renders the user card with avatar and actions. Contains 5 functions/classes: UserCard, Avatar, "
       "formatName, CardStore, ...."},
      {"short heading skipped", "docs/setup.md", ".md", "# Setup\n\n## Installing the tools\n",
       "Installing the tools."},
      {"docstring not first", "jobs/run.py", ".py", "# Background job runner\n\"\"\"The runner module.\"\"\"\n",
       "Background job runner."},
      {"shebang", "bin/tool.py", ".py", "#!/usr/bin/env python3\n", "!/usr/bin/env python3."},
      {"docstring with an apostrophe", "a.py", ".py", "\"\"\"It's the loader module.\"\"\"\n",
       "\"\"\"It's the loader module.\"\"\"."},
      {"line comment", "routes.ts", ".ts", "// Routes for orders\nconst x = 1;\n", "Routes for orders."},
      {"code line", "routes.ts", ".ts", "'use strict';\n", "'use strict';."},
      {"xaml names", "Views/Main.xaml", ".xaml",
       "<Window x:Class=\"MyApp.Views.MainWindow\">\n<Grid x:Name=\"Root\">\n<Button x:Name=\"OkButton\"/>\n",
       "<Window x:Class=\"MyApp.Views.MainWindow\">. Contains 3 functions/classes: MainWindow, Root, OkButton."},
      {"ruby method on self", "lib/b.rb", ".rb", "def self.build\nend\n",
       "def self.build. Contains 1 function: self."},
      {"c types then definitions, control words skipped", "src/geo.c", ".c",
       "struct Point {\n};\nint add(int a, int b) {\n  if (a) {\n  }\n}\n",
       "struct Point {. Contains 2 functions/classes: Point, add."},
      {"dart types then functions", "lib/repo.dart", ".dart",
       "class Repo {\n  Future<void> load() {\n    if (x) {\n", "class Repo {. Contains 2 functions/classes: Repo, load."},
      {"full stops only", "a.txt", ".txt", "...........\n", "."},
      {"comments only", "tools/empty.py", ".py", "# a\n# b\n# This module is empty on purpose\n",
       "This module is empty on purpose."},
      {"block comment only", "src/legal.c", ".c", "/* Copyright 2024 Shop Inc. */\n",
       "* Copyright 2024 Shop Inc. */."},
      {"lead beyond the first five lines", "docs/notes.txt", ".txt", "a\nb\nc\nd\ne\nThis line is long enough\n",
       "Handles docs notes."},
      {"no rule for go", "cmd/main.go", ".go", "package a\nfunc F(){\n}\n", "Handles cmd main."},
  };
  // EXPECT_EQ keeps checking later rows after a failure, and the trace tags each failure with its
  // row's label.
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(make_summary(c.text, c.path, c.ext), c.summary);
  }
}

TEST(SummaryTest, PathWords) {
  // Empty content leaves only the path-word sentence, so each row shows the domain words alone.
  // Where no words remain, as for "." or "", the whole summary is empty.
  const SummaryCase cases[] = {
      {"file name survives the drop list", "src/index.ts", ".ts", "", "Handles index."},
      {"only the last extension goes", "lib/my-app/foo_bar.test.ts", ".ts", "", "Handles my app foo bar.test."},
      {"every piece dropped", "app/main", "", "", "Handles main."},
      {"backslashes separate too", "src\\win\\util.cs", ".cs", "", "Handles win util."},
      {"nothing usable", ".", "", "", ""},
      {"empty", "", "", "", ""},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(make_summary(c.text, c.path, c.ext), c.summary);
  }
}

TEST(SummaryTest, CutsCountCodePoints) {
  std::string long_line;
  // 130 code points of two bytes each, so the byte length and the code-point length differ by a
  // factor of two.
  for (int i = 0; i < 130; ++i) long_line += "\xC3\xA9";  // é
  const std::string lead = make_summary(long_line + "\n", "a.txt", ".txt");
  // The lead is cut to 120 code points and then gets its closing full stop, 121 in all.
  EXPECT_EQ(text::cp_length(lead), 121u);
  EXPECT_EQ(lead, std::string(text::cp_prefix(long_line, 120)) + ".");

  const std::string name(200, 'n');
  const std::string both = make_summary(long_line + "\ndef " + name + "():\n  pass\n", "a.py", ".py");
  // The summary is cut to 250 code points: 121 for the lead sentence and 22 for " Contains 1
  // function: ", leaving 107 characters of the 200-character name. A single name takes the
  // singular "function".
  EXPECT_EQ(text::cp_length(both), 250u);
  EXPECT_EQ(both, std::string(text::cp_prefix(long_line, 120)) + ". Contains 1 function: " +
                      name.substr(0, 250 - 121 - 22));
}

TEST(SummaryTest, LongIdentifierRunsStayCheap) {
  // One 300 kB line of one identifier, then a definition: every name pattern
  // must get through it in one pass.
  const std::string run(300000, 'a');
  // The ten extensions cover each name rule. Every one must yield only the lead, since the run
  // holds no definition.
  for (const char* ext : {".py", ".ts", ".rs", ".java", ".cs", ".rb", ".php", ".dart", ".c", ".xaml"}) {
    SCOPED_TRACE(ext);
    // The run is at least 10 code points long, so it becomes the lead, cut to 120 plus a full
    // stop, and the words of x/y never show.
    const std::string s = make_summary(run + "\n", "x/y", ext);
    EXPECT_EQ(text::cp_length(s), 121u);
  }
}

}  // namespace
}  // namespace quorvel::scanweave
