// audit command line.
#include "quorvel/audit/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "quorvel/audit/context_file.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/report_text.h"
#include "quorvel/audit/run.h"
#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/options.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/process.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

namespace {

// --root defaults to "." and --out has no default; run treats an empty --out as "use the output
// directory". The three flags take no value.
options::Command build_parser() {
  using options::Type;
  return options::Command{
      "audit", "", "Quorvel Vexlo Code Auditor",
      {
          {"--root", "", "root", Type::String, ".", "Project root"},
          {"--out", "", "out", Type::String, std::nullopt, "JSON report output path"},
          {"--json", "", "json", Type::Flag, std::nullopt, ""},
          {"--no-color", "", "no_color", Type::Flag, std::nullopt, ""},
          {"--fix", "", "fix", Type::Flag, std::nullopt, "After report, launch ferc with audit context pre-loaded"},
      }};
}

// Flushes at once so each note appears before the slower work after it, and before exec can
// replace the process.
void put_err(const std::string& s) {
  std::fputs(s.c_str(), stderr);
  std::fflush(stderr);
}

// Replaces the process with the launcher: bin/ferc beside this program
// when something is there, else "ferc" from PATH. No shell is involved.
[[noreturn]] void hand_over(const fs::path& root) {
  // The launcher is looked for beside the running program first. An error from exists, caught in
  // ec, counts as absent, so the PATH lookup is used instead of throwing.
  const fs::path beside = paths::executable_dir() / "bin" / "ferc";
  std::error_code ec;
  const bool use_beside = fs::exists(beside, ec);
  const std::string launcher = use_beside ? beside.string() : "ferc";
  put_err("\n  Launching ferc with audit context...\n");
  // The report may still sit in the stdout buffer when stdout is a file.
  process::flush_stdout();
  std::fflush(stderr);
  const std::string root_text = root.string();
  // The null-terminated argv passes the launcher as its own name and the root as the one argument.
  // exec takes non-const char pointers, hence the casts; the strings stay alive because exec
  // either replaces the process or returns here.
  char* argv[] = {const_cast<char*>(launcher.c_str()), const_cast<char*>(root_text.c_str()), nullptr};
  if (use_beside) {
    ::execv(launcher.c_str(), argv);
  } else {
    ::execvp("ferc", argv);
  }
  // exec returns only on failure with errno set, so this throw is the only way out of a failed
  // hand-over.
  throw std::system_error(errno, std::generic_category(), "cannot start " + launcher);
}

}  // namespace

int run(const std::vector<std::string>& args, const char* home) {
  // Read before parsing. Colour needs both a terminal and no --no-color, so output piped to a file
  // is always plain.
  const bool stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  const options::Outcome outcome = options::parse(build_parser(), "audit", args);
  // Help or an option error ends here with the parser's own status, before any banner is printed.
  if (!outcome.parsed) return outcome.exit_status;
  const options::Parsed& opts = *outcome.parsed;

  // A leading "~" is expanded with home, then the path is resolved, so the banner name and every
  // output path come from the resolved root.
  const fs::path root = paths::resolve(paths::expand_user(opts.str("root"), home));
  const bool color = stdout_is_terminal && !opts.flag("no_color");
  put_err("\nQuorvel Auditor \u2014 " + root.filename().string() + "\n");

  // Progress goes to stderr. An empty result means no graph: exit status 1, and no file is
  // written.
  std::optional<AuditResult> result = run_audit(root, stderr);
  if (!result) return 1;

  const std::string out_opt = opts.str("out");
  // Without --out the report is output_dir(root)/audit_report.json. With --out report.json there
  // is no parent path, so no directory is created and the file lands in the working directory.
  const fs::path report_path = !out_opt.empty() ? fs::path(out_opt) : output_dir(root) / "audit_report.json";
  if (report_path.has_parent_path() && !fs::is_directory(report_path.parent_path()))
    fs::create_directories(report_path.parent_path());
  // Serialized once; the same text is written to disk and, with --json, printed.
  const std::string report_json = json::dumps(result->report, json::Style::Indent2);
  files::write_atomic(report_path, report_json);
  // Written after the report, so a failure here throws but leaves the JSON report in place.
  const fs::path context_path = write_audit_context(root, result->report);

  const bool as_json = opts.flag("json");
  if (as_json) {
    std::fputs(report_json.c_str(), stdout);
  } else {
    std::fputs(format_report(root, result->graph, result->report, color).c_str(), stdout);
  }
  // The newline and the flush complete the report on stdout before the stderr path notes and any
  // hand-over.
  std::fputc('\n', stdout);
  process::flush_stdout();
  if (!as_json) {
    put_err("\n  JSON:    " + report_path.string() + "\n  Context: " + context_path.string() + "\n");
  }
  // hand_over replaces the process or throws, so return 0 is reached only without --fix.
  if (opts.flag("fix")) hand_over(root);
  return 0;
}

}  // namespace quorvel::audit
