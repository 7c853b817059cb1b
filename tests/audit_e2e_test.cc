// End to end: the audit program's command line, paths, failures and
// hand-over to the launcher, on the fixture project of the golden case
// tests/cases/audit/shop/ (which the golden runner runs as it is; the tests
// here compare with its expected files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e_support.h"

namespace quorvel::e2e {
// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace audit_e2e {
namespace {

const fs::path kCase = fs::path(QUORVEL_SOURCE_DIR) / "tests/cases/audit/shop";
const fs::path kFercStandIn = fs::path(QUORVEL_TESTS_BIN_DIR) / "ferc_stand_in";

class AuditE2E : public ::testing::Test {
 protected:
  AuditE2E() {
    fs::copy(kCase / "project", root, fs::copy_options::recursive);
    // The test runs the program under a temporary PATH with no launcher on it.
    env["PATH"] = (tmp / "nobin").string();
  }
  Result audit(const std::vector<std::string>& args, const fs::path& exe = program("audit")) {
    return run_program(exe, args, {.cwd = tmp.path(), .env = env});
  }
  std::string expected(const std::string& name) { return slurp(kCase / "expected" / name); }

  TempDir tmp;
  const fs::path root = tmp / "shop";
  std::map<std::string, std::optional<std::string>> env;
};

TEST_F(AuditE2E, JsonOnStandardOutputAndNoLocationLines) {
  const Result r = audit({"--root", "shop/./", "--json", "--no-color"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected("audit_report.json") + "\n");
  EXPECT_EQ(r.err.find("JSON:"), std::string::npos);
  EXPECT_EQ(slurp(root / ".ferrule/audit_report.json"), expected("audit_report.json"));
}

TEST_F(AuditE2E, ReportPathFromOutOrTheDataDirectory) {
  // A relative --out counts from the working directory and is shown as given.
  Result r = audit({"--root", root.string(), "--out", "reports/new/r.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(tmp / "reports/new/r.json"), expected("audit_report.json"));
  EXPECT_NE(r.err.find("  JSON:    reports/new/r.json\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / ".ferrule/audit_report.json"));
  // An empty --out means the default; an empty --root the working directory.
  r = run_program(program("audit"), {"--root", "", "--out", ""}, {.cwd = root, .env = env});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(root / ".ferrule/audit_report.json"), expected("audit_report.json"));
  // A parent that cannot be created is an error after the run.
  spit(tmp / "plain", "x");
  r = audit({"--root", root.string(), "--out", "plain/r.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("audit: error: "), std::string::npos);
}

TEST_F(AuditE2E, OutputsReplaceLinksPlantedInTheTreeInsteadOfWritingThroughThem) {
  spit(tmp / "victim.txt", "keep me");
  fs::create_symlink(tmp / "victim.txt", root / ".ferrule/audit_report.json");
  fs::create_symlink(tmp / "victim.txt", root / ".ferrule/AUDIT_CONTEXT.md");
  const Result r = audit({"--root", root.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(tmp / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(root / ".ferrule/audit_report.json"));
  EXPECT_EQ(slurp(root / ".ferrule/AUDIT_CONTEXT.md"), expected("AUDIT_CONTEXT.md"));
}

TEST_F(AuditE2E, ADataDirectoryLinkedOutOfTheProjectIsNotWrittenInto) {
  fs::rename(root / ".ferrule", tmp / "elsewhere");
  fs::create_symlink(tmp / "elsewhere", root / ".ferrule");
  const Result r = audit({"--root", root.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("audit: error: refusing to write into " + (root / ".ferrule").string()), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/audit_report.json"));
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/AUDIT_CONTEXT.md"));
}

TEST_F(AuditE2E, WithoutAGraphTheRunStopsWithTwoMessages) {
  for (const char* content : {"", "{}", "[1]", "\xEF\xBB\xBF{\"nodes\": []}"}) {
    spit(root / ".ferrule/info_graph.json", content);
    const Result r = audit({"--root", root.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nQuorvel Auditor \u2014 shop\nNo info_graph.json found in " + root.string() +
                         "/.ferrule/\nRun `ferc .` first to build the graph, then re-run the audit.\n");
  }
  EXPECT_FALSE(fs::exists(root / ".ferrule/audit_report.json"));
  EXPECT_FALSE(fs::exists(root / ".ferrule/AUDIT_CONTEXT.md"));
  const Result r = audit({"--root", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No info_graph.json found in " + (tmp / "missing").string() + "/.ferrule/\n"), std::string::npos);
}

// A FIFO or a device (a link to /dev/null; /dev/zero would never end) in
// place of the graph, as a cloned tree can carry it: no graph, said at once.
TEST_F(AuditE2E, AGraphThatIsNotARegularFileIsNoGraph) {
  const fs::path graph = root / ".ferrule/info_graph.json";
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "device");
    ASSERT_TRUE(plant_special_file(graph, fifo));
    const Result r = run_program(program("audit"), {"--root", root.string()},
                                 {.cwd = tmp.path(), .env = env, .deadline = std::chrono::seconds(10)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nQuorvel Auditor \u2014 shop\nNo info_graph.json found in " + root.string() +
                         "/.ferrule/\nRun `ferc .` first to build the graph, then re-run the audit.\n");
  }
  EXPECT_FALSE(fs::exists(root / ".ferrule/audit_report.json"));
}

TEST_F(AuditE2E, MalformedGraphEndsTheRunInsideItsCheck) {
  spit(root / ".ferrule/info_graph.json", R"({"nodes": [{"kind": "file", "id": "a.ts"}], "edges": 5})");
  const Result r = audit({"--root", root.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("  dead exports...  audit: error: 'edges' is not a list\n"), std::string::npos) << r.err;
}

TEST_F(AuditE2E, OptionErrorsAndHelp) {
  Result r = audit({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("Quorvel Auditor"), std::string::npos);
  r = audit({"--root"});
  EXPECT_EQ(r.status, 2);
  r = audit({"-h"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"Quorvel Vexlo Code Auditor", "Project root", "JSON report output path",
                           "After report, launch ferc with audit context pre-loaded"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

class AuditFixE2E : public AuditE2E {
 protected:
  // A copy of the program in its own directory, so that bin/ferc beside it is ours.
  fs::path installed() {
    install_programs(tmp / "app", {"audit"});
    return tmp / "app/audit";
  }
  std::string launched() { return slurp(tmp / "ferc.log"); }
  void SetUp() override {
    env["FAKE_FERC_LOG"] = (tmp / "ferc.log").string();
    env["FAKE_FERC_STATUS"] = "7";
  }
};

TEST_F(AuditFixE2E, HandsOverToTheLauncherBesideTheProgram) {
  const fs::path exe = installed();
  fs::create_directories(tmp / "app/bin");
  fs::copy_file(kFercStandIn, tmp / "app/bin/ferc");
  // Also one on PATH: the launcher beside the program wins.
  fs::create_directories(tmp / "nobin");
  fs::copy_file(kFercStandIn, tmp / "nobin/ferc");
  const Result r = audit({"--root", root.string(), "--fix"}, exe);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(launched(), (tmp / "app/bin/ferc").string() + "\n" + root.string() + "\n\n");
  // The report reached the redirected standard output before the hand-over.
  EXPECT_EQ(r.out, slurp(kCase / "stdout"));
  EXPECT_NE(r.err.find("  Context: " + (root / ".ferrule/AUDIT_CONTEXT.md").string() +
                       "\n\n  Launching ferc with audit context...\n"),
            std::string::npos);
}

TEST_F(AuditFixE2E, FindsTheLauncherOnPathWithJsonOutput) {
  const fs::path exe = installed();
  fs::create_directories(tmp / "nobin");
  fs::copy_file(kFercStandIn, tmp / "nobin/ferc");
  const Result r = audit({"--root", root.string(), "--fix", "--json"}, exe);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(launched(), "ferc\n" + root.string() + "\n\n");
  EXPECT_EQ(r.out, expected("audit_report.json") + "\n");
  EXPECT_EQ(r.err.find("JSON:"), std::string::npos);
}

TEST_F(AuditFixE2E, NoLauncherAnywhereIsAnErrorAfterTheReports) {
  const Result r = audit({"--root", root.string(), "--fix"}, installed());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, slurp(kCase / "stdout"));
  EXPECT_NE(r.err.find("  Launching ferc with audit context...\naudit: error: "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(root / ".ferrule/audit_report.json"), expected("audit_report.json"));
  EXPECT_EQ(launched(), "");
}

}  // namespace
}  // namespace audit_e2e
}  // namespace quorvel::e2e
