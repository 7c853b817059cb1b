// Process replacement through execve(2), one search directory at a time.
#include "quorvel/ferc_zoruro/replace_process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace quorvel::ferc_zoruro {

std::vector<std::string> exec_search_path(const std::vector<std::string>& env) {
  const std::string* path = nullptr;
  // The first entry, as getenv() finds it: the lookup before the
  // replacement then searches the same directories.
  for (const std::string& entry : env) {
    // A prefix test, so an entry such as "PATHX=/x" is not taken for PATH.
    if (entry.rfind("PATH=", 0) == 0) {
      path = &entry;
      break;
    }
  }
  std::string search;
  if (path != nullptr) {
    search = path->substr(5);
  } else {
    // Called with no buffer, confstr returns the size the value needs, counting its terminating
    // NUL, or 0 when the system has none.
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      search.resize(n);
      ::confstr(_CS_PATH, search.data(), n);
      // Drops the NUL that n counted, so the string holds only the path text.
      search.resize(n - 1);
    }
    if (search.empty()) search = "/bin:/usr/bin";
  }
  std::vector<std::string> dirs;
  std::size_t i = 0;
  // Every colon starts a new entry, so "PATH=:/a::" gives "", "/a", "", "", and an empty value
  // gives one empty entry.
  for (;;) {
    const std::size_t j = search.find(':', i);
    dirs.push_back(search.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return dirs;
}

int replace_process(const std::vector<std::string>& cmd, const std::vector<std::string>& env) {
  if (cmd.empty() || cmd[0].empty()) return ENOENT;
  std::vector<char*> argv, envp;
  // The pointers stay valid because cmd and env outlive the execve calls below; both vectors end
  // with the null entry that execve requires.
  for (const std::string& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Whatever the launcher has written must be out before it is gone.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  const std::string& name = cmd[0];
  // A name with a slash is run as given, with no search.
  if (name.find('/') != std::string::npos) {
    ::execve(name.c_str(), argv.data(), envp.data());
    return errno;
  }
  int first_real_error = 0, last_error = ENOENT;
  for (const std::string& dir : exec_search_path(env)) {
    // An empty directory means the name as it stands, so it resolves against the working
    // directory.
    const std::string full = dir.empty() ? name : dir + (dir.back() == '/' ? "" : "/") + name;
    ::execve(full.c_str(), argv.data(), envp.data());
    last_error = errno;
    // ENOENT and ENOTDIR only mean this directory lacks the file, so the search goes on. An error
    // such as ENOEXEC in a later directory is kept, and it is what the function returns.
    if (last_error != ENOENT && last_error != ENOTDIR && first_real_error == 0) {
      first_real_error = last_error;
    }
  }
  return first_real_error != 0 ? first_real_error : last_error;
}

}  // namespace quorvel::ferc_zoruro
