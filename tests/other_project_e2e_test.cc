// End to end: two projects and the one stored graph that every program
// shares. A run pointed at the project the graph was not scanned from gets
// the same standard output and status as one pointed at the project it was
// scanned from, and one line on standard error that names both and the
// command that switches the graph; the stored file is left as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace other_project_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::e2e::Result;
using quorvel::e2e::RunOptions;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;
using quorvel::e2e::TempDir;

class OtherProjectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    quorvel::e2e::install_programs(bin(), {"fer", "packwright", "ferc-zoruro"});
    // The second project is a copy of the first: what is printed can then
    // be compared byte for byte, since the pack's excerpts come from the
    // project a run is pointed at.
    for (const fs::path& p : {scanned(), other()}) {
      spit(p / "src/auth/login.py", "def handle_login(user):\n    return check(user)\n");
      spit(p / "src/db.js", "const pg = require('pg');\nexport function query(sql) {\n  return pg(sql);\n}\n");
    }
  }

  fs::path base() const { return fs::canonical(tmp_.path()); }
  fs::path bin() const { return base() / "bin"; }
  fs::path graph_json() const { return bin() / "data" / "info_graph.json"; }
  fs::path scanned() const { return base() / "shop"; }
  // A space in the name: the command in the line is quoted to be pasted.
  fs::path other() const { return base() / "my project"; }

  Result run(const std::string& program, const std::vector<std::string>& args, RunOptions opts) {
    for (const char* var : {"FER_CAPABILITY_INDEX", "FERRULE_PROJECT_ROOT", "FER_QUERY", "PATH"}) {
      opts.env.emplace(var, std::nullopt);
    }
    return quorvel::e2e::run_program(bin() / program, args, opts);
  }

  std::string notice(const std::string& prefix) const {
    return prefix + "the stored graph was scanned from " + scanned().string() + ", not " +
           other().string() + " (one graph serves every project); to switch it, run: " +
           (bin() / "fer").string() + " scan --root '" + other().string() + "'\n";
  }

  TempDir tmp_;
};

TEST_F(OtherProjectEndToEnd, EachProgramSaysSoOnStandardErrorAndPrintsWhatItPrintedBefore) {
  ASSERT_EQ(run("fer", {"scan", "--root", scanned().string()}, {}).status, 0);
  const std::string stored = slurp(graph_json());

  // How each program is pointed at a project: `at` runs it at `project`.
  struct Row {
    const char* what;
    std::string program;
    std::string prefix;
    std::function<std::pair<std::vector<std::string>, RunOptions>(const fs::path& project)> at;
  };
  const fs::path away = base();  // a working directory that is neither project
  const Row rows[] = {
      {"fer prime, working directory", "fer", "fer: note: ",
       [](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"prime", "--query", "login"}, RunOptions{.cwd = p});
       }},
      {"fer prime, FERRULE_PROJECT_ROOT", "fer", "fer: note: ",
       [&](const fs::path& p) {
         RunOptions o{.cwd = away};
         o.env["FERRULE_PROJECT_ROOT"] = p.string();
         return std::make_pair(std::vector<std::string>{"prime"}, o);
       }},
      {"fer retrieve", "fer", "fer: note: ",
       [](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"retrieve", "--query", "query sql", "--json"},
                               RunOptions{.cwd = p});
       }},
      {"packwright, PROJECT_ROOT", "packwright", "packwright: note: ",
       [&](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"login", p.string()}, RunOptions{.cwd = away});
       }},
      {"packwright, working directory", "packwright", "packwright: note: ",
       [](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"login"}, RunOptions{.cwd = p});
       }},
      {"ferc-zoruro -r", "ferc-zoruro", "[ferc] Note: ",
       [&](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"--dry-run", "-r", p.string(), "login"},
                               RunOptions{.cwd = away});
       }},
      {"ferc-zoruro, working directory", "ferc-zoruro", "[ferc] Note: ",
       [](const fs::path& p) {
         return std::make_pair(std::vector<std::string>{"--dry-run", "login"}, RunOptions{.cwd = p});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto here = row.at(scanned());
    const Result same = run(row.program, here.first, here.second);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    ASSERT_NE(same.out, "");

    const auto there = row.at(other());
    const Result moved = run(row.program, there.first, there.second);
    EXPECT_EQ(moved.status, 0);
    EXPECT_EQ(moved.err, notice(row.prefix));
    EXPECT_EQ(moved.out, same.out);
    EXPECT_EQ(slurp(graph_json()), stored);
  }

  // The command in the line does what it says: afterwards the graph is the
  // other project's, and the line is gone for it.
  ASSERT_EQ(run("fer", {"scan", "--root", other().string()}, {}).status, 0);
  const Result switched = run("fer", {"prime"}, {.cwd = other()});
  EXPECT_EQ(switched.status, 0);
  EXPECT_EQ(switched.err, "");
}

TEST_F(OtherProjectEndToEnd, NoLineWhenTheyAgreeOrTheGraphNamesNoProject) {
  // A first scan stores the project the run was pointed at: nothing to say.
  const Result first = run("packwright", {"login"}, {.cwd = scanned()});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  // The stored root and the project are compared once resolved: a link to
  // the scanned project on either side is the same project.
  fs::create_directory_symlink(scanned(), base() / "link");
  EXPECT_EQ(run("ferc-zoruro", {"--dry-run", "-r", "link", "q"}, {.cwd = base()}).err, "");
  std::string stored = slurp(graph_json());
  const std::string root_text = "\"root\": \"" + scanned().string() + "\"";
  ASSERT_NE(stored.find(root_text), std::string::npos);
  stored.replace(stored.find(root_text), root_text.size(), "\"root\": \"" + (base() / "link").string() + "\"");
  spit(graph_json(), stored);
  EXPECT_EQ(run("fer", {"prime"}, {.cwd = scanned()}).err, "");

  // A graph without a root, or with one that names no place: no line.
  for (const std::string root_member : {"", "\"root\": 7, ", "\"root\": \"\", ", "\"root\": \"shop\", "}) {
    SCOPED_TRACE(root_member);
    spit(graph_json(), "{" + root_member + "\"nodes\": [], \"edges\": []}");
    for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"fer", {"prime"}}, {"packwright", {"q"}}, {"ferc-zoruro", {"--dry-run", "q"}}}) {
      const Result r = run(program, args, {.cwd = other()});
      EXPECT_EQ(r.status, 0) << program;
      EXPECT_EQ(r.err, "") << program;
    }
  }
}

// A stored graph is anyone's file: a root holding a line break or an escape
// sequence cannot break the one line or reach the terminal as such.
TEST_F(OtherProjectEndToEnd, ControlCharactersInTheStoredRootAreShownAsQuestionMarks) {
  spit(graph_json(), "{\"root\": \"/x\\n\\u001b[2Jy\", \"nodes\": [], \"edges\": []}");
  const Result r = run("fer", {"prime"}, {.cwd = scanned()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "fer: note: the stored graph was scanned from /x??[2Jy, not " + scanned().string() +
                       " (one graph serves every project); to switch it, run: " + (bin() / "fer").string() +
                       " scan --root " + scanned().string() + "\n");
}

}  // namespace
}  // namespace other_project_e2e
