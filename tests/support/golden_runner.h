// The golden-case runner: every folder tests/cases/<program>/<case>/ is one
// test, "Golden.<program>/<case>" (fixtures that unit tests read live under
// tests/fixtures/, not here; a case without `args` fails). The case runs
// the real program in a fresh temporary directory and compares what it
// printed, its exit status and the files it wrote with the case's files.
//
// A case folder:
//   args     how to run; one keyword and its value per line ('#' comments):
//              program <name>             the program from the build's bin directory
//              arg <text>                 one argument, the rest of the line as is
//                                         ("arg" alone is an empty argument)
//              cwd <dir>                  working directory below {{WORK}} (default {{WORK}})
//              env <NAME>=<value>         set for the run
//              unset <NAME>               removed for the run
//              stdin <case file>          standard input, filled (default: /dev/null)
//              install <dir>              run a copy of the program placed in {{WORK}}/<dir>,
//                                         so it has its own data/ directory beside it
//              copy <case path> <to>      copy a file or tree below {{WORK}}, bytes and
//                                         links as they are
//              fill <case path> <to>      the same with every file's placeholders filled
//              file <path> <case file>    after the run {{WORK}}/<path> holds exactly the
//                                         case file's bytes (filled)
//              view <view> <path> <case file>
//                                         after the run, the named view of {{WORK}}/<path>
//                                         (see golden_views.cc) equals the case file (filled)
//   stdout   expected standard output, filled (absent: empty)
//   stderr   expected standard error, filled (absent: empty)
//   status   expected exit status (absent: 0)
//   anything else: input trees and expected files the args name; comments
//   at the top of args (or a README) say what the case is about.
//
// Placeholders, filled wherever "filled" says so (arguments, env values,
// stdin, filled trees, expected outputs):
//   {{CASE}}   the case folder in the source tree
//   {{WORK}}   the run's temporary directory (removed afterwards)
//   {{BIN}}    the build's directory of programs
//   {{NOW}}, {{NOW-N}}, {{NOW+N}}   Unix seconds when the run starts, plus or
//              minus N; a case that uses them runs again when the clock
//              passed into the next second during the run.
// The programs' own environment variables are unset unless the case sets
// them, so a case sees the same environment on every machine.
//
// With QUORVEL_GOLDEN_UPDATE=1 in the test's environment, each case run
// writes what it got into its folder instead of comparing (paths turned back
// into {{WORK}}, {{CASE}} and {{BIN}}; times are not): for a new case, or
// after a deliberate change of output. Review the diff before committing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::golden {

// A view of an output file: the text a case compares instead of the
// file's bytes, for outputs that hold more than the case pins down (a
// graph's file ids, say) or vary from run to run. Returns the text; a
// problem with the file (unreadable, not the shape the view expects) is
// part of the text, so the comparison shows it.
using View = std::function<std::string(const std::filesystem::path& file)>;

// The view registered under `name`, or nullptr.
const View* find_view(const std::string& name);

}  // namespace quorvel::golden
