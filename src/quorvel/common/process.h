// Program entry wrapper: turns any escaping exception into an error report
// on stderr and exit status 1, never an abort or core dump.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel::process {

// Runs `body` and returns its status; an exception prints
// "PROG: error: WHAT" to stderr and yields 1.
int run_main(const char* prog, const std::function<int()>& body);

// The shape of every program's main: `main` is one call of this. Runs
// `body` with the arguments after the program name and returns its status;
// an escaping exception prints "NAME: error: WHAT" on stderr and yields 1.
// Messages always carry `name`, whatever the executable was renamed to.
int run_main(int argc, char** argv, const char* name,
             const std::function<int(const std::vector<std::string>& args)>& body);

// The same shape for programs that must fail open (a hook that may never
// stand in the way of the tool it guards): an escaping exception of any
// kind yields status 0 and prints nothing.
int run_main_fail_open(int argc, char** argv,
                       const std::function<int(const std::vector<std::string>& args)>& body);

// Flushes standard output. Throws std::runtime_error naming the cause when
// anything written to it was lost (a full disk, a closed descriptor), so a
// program whose results go there cannot pass for successful without them.
void flush_stdout();

}  // namespace quorvel::process
