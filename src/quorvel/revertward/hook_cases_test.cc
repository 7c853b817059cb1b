// Whole hook runs in process, one table row per run: a project tree with its
// session action log, the payload, the two environment variables, and the
// verdict with its exact message. Each row goes through the program's own
// entry (`hook_main`) with a fixed clock, so no process is started. What
// only a real process shows (the switch read from the environment before
// standard input, FER_DATA_DIR naming the directory, a hard block, a
// multi-line label) stays as golden cases under tests/cases/revertward/.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvel/revertward/hook.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

// Fixed clock for every row. log_text writes each timestamp as this value minus the action's age,
// so ages in the table are exact seconds before the run as the hook sees them.
constexpr std::int64_t kCasesNow = 1700000000;

// One entry of the action log: its kind, how many seconds before the run it
// happened (negative: after), and the file it names.
struct LoggedAction {
  const char* kind;
  // Seconds before kCasesNow. A negative value gives a timestamp after the clock; the row with -30
  // expects "0 min ago".
  std::int64_t age;
  // Path relative to the project root, written as the action's payload file.
  const char* file;
};

// One row carries everything a run needs. The test builds a fresh scratch tree per row, so rows
// share no files.
struct HookCase {
  const char* label;               // what the row shows
  std::vector<const char*> files;  // empty files of the project
  std::vector<LoggedAction> log;   // project/.ferrule/chat_action_graph.json
  std::string payload;             // standard input; {{WORK}} is the scratch directory
  const char* fer_revertward;      // nullptr: unset
  const char* fer_data_dir;        // nullptr: unset; {{WORK}} filled
  // Also fixes how many writes to standard output are expected: none for kAllow, exactly one
  // otherwise.
  int status;                      // kAllow, kWarn or kBlock
  std::string out;                 // standard output, exactly
};

// A read, an edit and an observed edit of src/app.ts in the last ten minutes.
const std::vector<LoggedAction> kThreeTouches = {
    {"read", 600, "src/app.ts"},
    {"register_edit", 300, "src/app.ts"},
    {"edit_observation", 90, "src/app.ts"},
};

// Five edits of src/app.ts a minute ago.
const std::vector<LoggedAction> kFiveEdits(5, LoggedAction{"register_edit", 60, "src/app.ts"});

// Rows run in table order inside the single test below, each under SCOPED_TRACE of its label.
// Neighbouring rows pin boundaries. For example, the 3600 s and 3601 s rows differ by one second
// of age and flip the verdict from kWarn to kAllow. The five-file row's d/f edits are 7200 s old
// and expect no block.
const HookCase kHookCases[] = {
    {"only exactly \"0\" switches the hook off",
     {"src/app.ts"},
     kThreeTouches,
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})",
     "false",
     nullptr,
     kBlock,
     "Quorvel Revertward [HARD BLOCK]\n"
     "Operation: bash: rm -rf ./src/app.ts\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [read 1\u00d7, edited 2\u00d7, last touched 2 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"FER_DATA_DIR naming a directory without the log: allowed silently, no search",
     {"src/app.ts"},
     kThreeTouches,
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})",
     nullptr,
     "{{WORK}}/project/src",
     kAllow,
     ""},

    {"with at most one edit a hard call only warns; an action 30 s in the future shows 0 minutes",
     {"src/app.ts"},
     {{"read", 600, "src/app.ts"}, {"register_edit", -30, "src/app.ts"}},
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})",
     nullptr,
     nullptr,
     kWarn,
     "Quorvel Revertward [WARNING]\n"
     "Operation: bash: rm -rf ./src/app.ts\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [read 1\u00d7, edited 1\u00d7, last touched 0 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please confirm with the user before proceeding.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"an edit exactly an hour old weighs 4.0, the threshold",
     {"src/app.ts"},
     {{"register_edit", 3600, "src/app.ts"}},
     R"({"tool_name": "Bash", "tool_input": {"command": "echo x > src/app.ts"}})",
     nullptr,
     nullptr,
     kWarn,
     "Quorvel Revertward [WARNING]\n"
     "Operation: bash: echo x > src/app.ts\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [edited 1\u00d7, last touched 60 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please confirm with the user before proceeding.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"one second older it weighs just under 4.0: not at risk",
     {"src/app.ts"},
     {{"register_edit", 3601, "src/app.ts"}},
     R"({"tool_name": "Bash", "tool_input": {"command": "echo x > src/app.ts"}})",
     nullptr,
     nullptr,
     kAllow,
     ""},

    {"a soft call (an edit) only ever warns, however often the file was edited",
     {"src/app.ts"},
     kFiveEdits,
     R"({"tool_name": "Edit", "tool_input": {"file_path": "src/app.ts", "old_string": "a", "new_string": "b"}})",
     nullptr,
     nullptr,
     kWarn,
     "Quorvel Revertward [WARNING]\n"
     "Operation: Edit\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [edited 5\u00d7, last touched 1 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please confirm with the user before proceeding.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"an absolute target matches the relative log entry; a file named by two keys is listed twice",
     {"src/app.ts"},
     kFiveEdits,
     R"({"tool_name": "Write", "tool_input": {"file_path": "{{WORK}}/project/src/app.ts", "path": " {{WORK}}/project/src//app.ts "}})",
     nullptr,
     nullptr,
     kWarn,
     "Quorvel Revertward [WARNING]\n"
     "Operation: Write\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [edited 5\u00d7, last touched 1 min ago]\n"
     "  src/app.ts  [edited 5\u00d7, last touched 1 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please confirm with the user before proceeding.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"an operand without a slash is no target, so nothing is at risk",
     {"src/app.ts"},
     kFiveEdits,
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf src"}})",
     nullptr,
     nullptr,
     kAllow,
     ""},

    {"removing a directory puts the files inside it at risk, compared by whole components "
     "(srcx/ is not inside src/)",
     {"src/app.ts", "src/lib/u.ts", "srcx/c.ts"},
     {
         {"register_edit", 0, "srcx/c.ts"},
         {"register_edit", 0, "srcx/c.ts"},
         {"read", 60, "src/app.ts"},
         {"register_edit", 60, "src/app.ts"},
         {"register_edit", 60, "src/app.ts"},
         {"read", 120, "src/lib/u.ts"},
         {"read", 120, "src/lib/u.ts"},
         {"read", 120, "src/lib/u.ts"},
     },
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src"}})",
     nullptr,
     nullptr,
     kBlock,
     "Quorvel Revertward [HARD BLOCK]\n"
     "Operation: bash: rm -rf ./src\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [read 1\u00d7, edited 2\u00d7, last touched 1 min ago]\n"
     "  src/lib/u.ts  [read 3\u00d7, last touched 2 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"five files at risk: the four highest scores are listed, minutes round half to even "
     "(30 s, 90 s, 150 s, 210 s), and the fifth file's four edits do not make the call a block",
     {"d/a", "d/b", "d/c", "d/e", "d/f"},
     {
         {"register_edit", 90, "d/a"},
         {"register_edit", 30, "d/b"},
         {"read", 30, "d/b"},
         {"read", 30, "d/b"},
         {"read", 30, "d/b"},
         {"read", 30, "d/b"},
         {"read", 150, "d/c"},
         {"read", 150, "d/c"},
         {"read", 150, "d/c"},
         {"read_cache_hit", 210, "d/e"},
         {"register_edit", 210, "d/e"},
         {"edit_observation", 7200, "d/f"},
         {"edit_observation", 7200, "d/f"},
         {"edit_observation", 7200, "d/f"},
         {"edit_observation", 7200, "d/f"},
     },
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./d"}})",
     nullptr,
     nullptr,
     kWarn,
     "Quorvel Revertward [WARNING]\n"
     "Operation: bash: rm -rf ./d\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  d/b  [read 4\u00d7, edited 1\u00d7, last touched 0 min ago]\n"
     "  d/e  [read 1\u00d7, edited 1\u00d7, last touched 4 min ago]\n"
     "  d/a  [edited 1\u00d7, last touched 2 min ago]\n"
     "  d/c  [read 3\u00d7, last touched 2 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please confirm with the user before proceeding.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},

    {"FER_DATA_DIR relative to the working directory: the log's keys are met below the project "
     "root made absolute",
     {"src/app.ts"},
     std::vector<LoggedAction>(3, LoggedAction{"register_edit", 0, "src/app.ts"}),
     R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/app.ts"}})",
     nullptr,
     ".ferrule",
     kBlock,
     "Quorvel Revertward [HARD BLOCK]\n"
     "Operation: bash: rm -rf ./src/app.ts\n"
     "\n"
     "The following high-attention files will be affected:\n"
     "\n"
     "  src/app.ts  [edited 3\u00d7, last touched 0 min ago]\n"
     "\n"
     "This operation cannot be undone.\n"
     "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
     "\n"
     "  (To bypass: set FER_REVERTWARD=0 in your environment)\n"},
};

// `text` with every {{WORK}} replaced by `work`.
std::string with_work(std::string text, const std::string& work) {
  // Searching resumes at at + work.size(), past the inserted text. A scratch path that itself held
  // the token is not expanded again, and the loop cannot run forever. For example,
  // "{{WORK}}/project/src" with work "/tmp/x" becomes "/tmp/x/project/src".
  const std::string token = "{{WORK}}";
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + work.size()))
    text.replace(at, token.size(), work);
  return text;
}

// The action log as the outside producer writes it, one action per line.
std::string log_text(const std::vector<LoggedAction>& log) {
  // The session name is fixed. An empty log still gives a well-formed object, `{"session":
  // "fixture", "actions": [` followed by a newline and `]}`.
  std::string out = "{\"session\": \"fixture\", \"actions\": [";
  for (std::size_t i = 0; i < log.size(); ++i) {
    // The first action gets only an indent and later ones a leading comma, so the array never has
    // a trailing comma.
    out += i == 0 ? "\n  " : ",\n  ";
    // Kind and file are pasted in without escaping, so table entries must not contain quotes or
    // backslashes. The timestamp is kCasesNow minus age. Age 600 gives 1699999400, and age -30
    // gives 1700000030.
    out += std::string("{\"kind\": \"") + log[i].kind +
           "\", \"ts\": " + std::to_string(kCasesNow - log[i].age) + ", \"payload\": {\"file\": \"" +
           log[i].file + "\"}}";
  }
  // Closes the array on its own line after the last action, or right after the opening bracket
  // when the log is empty.
  return out + "\n]}\n";
}

// Standard error of this process goes to a file for one scope.
class StderrToFile {
 public:
  // Flushing first sends anything already buffered to the real standard error instead of the
  // capture file. The original descriptor 2 is kept in saved_ so the destructor can put it back.
  // O_TRUNC starts the file empty, so the final check sees only this run's output.
  explicit StderrToFile(const fs::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Flushing before restoring moves anything the hook buffered on stderr into the file; otherwise
  // it would surface later on the real stream and the emptiness check could pass wrongly.
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  // Copying is deleted because two copies would both restore descriptor 2 and close the same saved
  // descriptor.
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  // Duplicate of the original standard error, owned by this object and closed in the destructor.
  int saved_ = -1;
};

// For each row the test builds a project of empty files and writes the action log to
// project/.ferrule/chat_action_graph.json. It fills {{WORK}} into the payload and the data
// directory, then calls hook_main with the fixed clock. Finally it checks the status, the exact
// output, the number of writes and an empty standard error.
TEST(HookCases, VerdictAndMessageOfWholeRuns) {
  for (const HookCase& c : kHookCases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    const std::string work = tmp.path().string();
    const fs::path project = tmp / "project";
    for (const char* f : c.files) write_file(project / f, "");
    write_file(project / ".ferrule/chat_action_graph.json", log_text(c.log));
    const std::string payload = with_work(c.payload, work);
    // Kept in a named string because io.fer_data_dir points into it, so it must live until
    // hook_main returns.
    const std::string data_dir = c.fer_data_dir ? with_work(c.fer_data_dir, work) : "";

    HookIo io;
    io.fer_revertward = c.fer_revertward;
    // nullptr, not an empty string, stands for an unset variable, matching the null marker in the
    // row.
    io.fer_data_dir = c.fer_data_dir ? data_dir.c_str() : nullptr;
    // Captures payload by reference, so the call reads the substituted text that lives until the
    // end of the iteration.
    io.read_call = [&] { return read_call_via_fd(payload); };
    // Same instant log_text used for the timestamps, so the ages in the table are what the hook
    // measures.
    io.now = [] { return kCasesNow; };
    std::string out;
    // Counts calls as well as text, so a message split over several writes fails even when the
    // concatenation matches.
    int writes = 0;
    io.write_stdout = [&](std::string_view s) {
      out += s;
      ++writes;
    };
    int status = -1;
    {
      InDir in(project);
      // Declared after InDir so it is destroyed first, restoring standard error while still inside
      // the project directory. The file path is built from tmp, so it does not depend on the
      // working directory.
      StderrToFile capture(tmp / "stderr");
      status = hook_main(io);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    // An allowed call must write nothing at all. Warnings and blocks must emit their whole message
    // in a single write.
    EXPECT_EQ(writes, c.status == kAllow ? 0 : 1);
    // In every row the hook is expected to report only through standard output, never on standard
    // error.
    EXPECT_EQ(quorvel::testing::read_file(tmp / "stderr"), "");
  }
}

}  // namespace
}  // namespace quorvel::revertward
