// One hook run as the program does it (payload parsed, data directory
// searched, log read and scored, targets resolved and compared, message
// built) on a session log of 1,000 files touched by 1,000 to 1,000,000
// actions (88 bytes each: the million-action log is 88 MB), and on logs a
// stranger's repository can commit: a million distinct files, a huge
// value under a key the hook ignores, keys and targets through committed
// links, one long file text, a command of the shortest targets, or a million
// spellings of one file. The hook runs
// before every tool call of a session and the log grows with the session,
// so this must stay at a few milliseconds for ordinary logs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/common/json_events.h"
#include "quorvel/revertward/hook.h"

namespace quorvel::revertward {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;

// The same shape as the logs bench/run.sh generates for the program.
std::string file_name(int f) { return "src/mod" + std::to_string(f % 40) + "/file" + std::to_string(f) + ".ts"; }
// A file of its own directory, for logs that name a million directories.
std::string own_dir_file(int f) { return "src/d" + std::to_string(f) + "/file.ts"; }

// The projects made by this run, removed when it ends (the largest log is
// 128 MB).
struct Projects {
  std::vector<fs::path> made;
  ~Projects() {
    std::error_code ec;
    for (const fs::path& p : made) fs::remove_all(p, ec);
  }
};
Projects projects;

// What the log of a project holds.
struct LogShape {
  int actions;
  int files = kFiles;               // distinct files the actions name (the first kFiles exist)
  bool own_dirs = false;            // each file in a directory of its own
  std::size_t ignored_bytes = 0;    // a string of this length under a key the hook ignores
};

// A project below the system's temporary directory with kFiles source files
// and a log of `shape`; made once per shape.
fs::path project(const LogShape& shape) {
  const auto name = [&shape](int f) { return shape.own_dirs ? own_dir_file(f) : file_name(f); };
  fs::path root = fs::temp_directory_path() /
                  ("revertward-bench-" + std::to_string(::getpid()) + "-" + std::to_string(shape.actions) + "-" +
                   std::to_string(shape.files) + (shape.own_dirs ? "-dirs" : "") + "-" +
                   std::to_string(shape.ignored_bytes));
  if (fs::exists(root / ".ferrule/chat_action_graph.json")) return root;
  projects.made.push_back(root);
  for (int f = 0; f < kFiles; ++f) {
    fs::create_directories((root / name(f)).parent_path());
    std::ofstream(root / name(f)) << "x";
  }
  static const char* const kinds[] = {"read", "read_cache_hit", "register_edit", "edit_observation"};
  const std::int64_t now = std::time(nullptr);
  std::string log = "{\"actions\": [";
  for (int a = 0; a < shape.actions; ++a) {
    if (a) log += ", ";
    log += "{\"kind\": \"" + std::string(kinds[a % 4]) + "\", \"ts\": " + std::to_string(now - (shape.actions - a)) +
           ", \"payload\": {\"file\": \"" + name(a % shape.files) + "\"}";
    if (a == 0 && shape.ignored_bytes != 0) log += ", \"note\": \"" + std::string(shape.ignored_bytes, 'x') + "\"";
    log += "}";
  }
  log += "]}";
  fs::create_directories(root / ".ferrule");
  std::ofstream(root / ".ferrule/chat_action_graph.json") << log;
  return root;
}

// One call in `root` (the working directory) as the program makes it.
void run_in(benchmark::State& state, const fs::path& root, const std::string& payload,
            const char* fer_data_dir = nullptr) {
  const fs::path old = fs::current_path();
  fs::current_path(root);
  HookIo io;
  io.read_call = [&] {
    json::EventReader in(payload);
    return read_call(in);
  };
  io.fer_data_dir = fer_data_dir;
  io.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  io.write_stdout = [](std::string_view) {};
  int status = 0;
  for (auto _ : state) {
    status = hook_main(io);
    benchmark::DoNotOptimize(status);
  }
  state.counters["status"] = status;
  fs::current_path(old);
}

// `payload` given `root`, the project's directory.
void run(benchmark::State& state, const std::function<std::string(const fs::path&)>& make_payload,
         const LogShape& shape) {
  const fs::path root = project(shape);
  run_in(state, root, make_payload(root));
}

void run(benchmark::State& state, const std::function<std::string(const fs::path&)>& make_payload) {
  run(state, make_payload, LogShape{static_cast<int>(state.range(0))});
}

std::function<std::string(const fs::path&)> bash(const std::string& command) {
  return [command](const fs::path&) {
    return "{\"tool_name\": \"Bash\", \"tool_input\": {\"command\": \"" + command + "\"}}";
  };
}

// A file target: every file of the log is resolved once, when first met.
void BM_HookRemoveFile(benchmark::State& state) { run(state, bash("rm -rf ./" + file_name(kFiles - 1))); }
// A directory target: every file is resolved and kept, as all lie inside it.
void BM_HookRemoveDirectory(benchmark::State& state) { run(state, bash("rm -rf ./src")); }
// An Edit of the logged file met last (the row bench/run.sh times as a
// program): only its record is kept.
void BM_HookEditFile(benchmark::State& state) {
  run(state, [](const fs::path& root) {
    return "{\"tool_name\": \"Edit\", \"tool_input\": {\"file_path\": \"" + (root / file_name(kFiles - 1)).string() +
           "\", \"old_string\": \"x\", \"new_string\": \"y\"}}";
  });
}

// A command of `range(1)` writes, each to its own new file ("echo>a;echo>b;..."),
// and then one to the logged file met last. Each target is normalised
// once, and a log file is matched against all of them in one look-up.
void BM_HookManyTargets(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(1));
  std::string command;
  for (int i = 0; i < n; ++i) command += "echo>src/mod" + std::to_string(i % 40) + "/new" + std::to_string(i) + ".ts;";
  run(state, bash(command + "echo>./" + file_name(kFiles - 1)));
}
// The same count of writes, all to the one logged file: each repetition is
// at risk again, and the ranking keeps the first four.
void BM_HookRepeatedTarget(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(1));
  std::string command;
  for (int i = 0; i < n; ++i) command += "echo>./" + file_name(kFiles - 1) + ";";
  run(state, bash(command));
}

// A log that names a different file in each of its `range(0)` actions, which
// a repository can commit, against an ordinary call: its cost must stay
// near that of a log as long over kFiles files (BM_HookRemoveFile), and its
// memory must not grow with the names. In 40 directories, or each file in a
// directory of its own.
void BM_HookDistinctLoggedFiles(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  run(state, bash("rm -rf ./" + file_name(kFiles - 1)), LogShape{n, n});
}
void BM_HookDistinctLoggedDirectories(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  run(state, bash("rm -rf ./" + own_dir_file(kFiles - 1)), LogShape{n, n, true});
}
// A 128 MiB string under a key the hook ignores, in a log of 1,000 actions.
void BM_HookIgnoredString(benchmark::State& state) {
  run(state, bash("rm -rf ./" + file_name(kFiles - 1)),
      LogShape{static_cast<int>(state.range(0)), kFiles, false, std::size_t{128} << 20});
}

// A removal beside a target reached through `range(0)` link hops, which
// resolution follows as far as the path exists: through a committed link
// `l -> .` in the project, or through the system's `/proc/self/root`. Each
// distinct link is expanded once, so the cost grows with the command's
// length only.
void BM_HookLinkWalk(benchmark::State& state) {
  const auto hops = static_cast<std::size_t>(state.range(0));
  const bool through_proc = state.range(1) != 0;
  const fs::path root = project(LogShape{kFiles});
  std::error_code ec;
  fs::create_directory_symlink(".", root / "l", ec);  // kept from an earlier run when there
  std::string walk;
  if (through_proc) {
    for (std::size_t i = 0; i < hops; ++i) walk += "/proc/self/root";
    walk += root.string() + "/x";
  } else {
    walk = ".";
    for (std::size_t i = 0; i < hops; ++i) walk += "/l";
    walk += "/x";
  }
  run(state, bash("rm -rf ./src; rm " + walk), LogShape{kFiles});
}

// A Write that carries `range(0)` MiB of generated content onto the logged
// file met last, handed over through a pipe by a writer thread as a tool
// call would be: the content passes through the reader's window unheld,
// and the call is weighed (status 1) however large it is.
void BM_HookLargeWrite(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const fs::path root = project(LogShape{kFiles});
  const fs::path old = fs::current_path();
  fs::current_path(root);
  ::signal(SIGPIPE, SIG_IGN);  // a hook that stops reading early leaves the writer an error, not a signal
  const std::string head =
      R"({"tool_name": "Write", "tool_input": {"file_path": ")" + file_name(kFiles - 1) + R"(", "content": ")";
  const std::string chunk(std::size_t{1} << 20, 'a');
  const std::string tail = "\"}}";
  const auto write_all = [](int fd, std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::write(fd, s.data(), s.size());
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  HookIo io;
  io.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  io.write_stdout = [](std::string_view) {};
  int status = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    std::thread writer([&] {
      bool ok = write_all(fds[1], head);
      for (std::size_t i = 0; ok && i < mib; ++i) ok = write_all(fds[1], chunk);
      if (ok) write_all(fds[1], tail);
      ::close(fds[1]);
    });
    io.read_call = [&] { return read_call_fd(fds[0]); };
    status = hook_main(io);
    ::close(fds[0]);
    writer.join();
  }
  state.counters["status"] = status;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib) << 20);
  fs::current_path(old);
}

// Shapes a stranger's repository can commit beside its log, each against
// the same shape with its links replaced by real directories. The project
// P has `src/a.py` with two edits dated now (at risk), and the call is an
// Edit of it unless said otherwise; each project is made once per run.
fs::path hostile_project(const std::string& name, const std::function<void(const fs::path&)>& tree,
                         const std::function<void(std::ofstream&)>& actions) {
  fs::path root = fs::temp_directory_path() / ("revertward-bench-" + std::to_string(::getpid()) + "-" + name);
  if (fs::exists(root / ".ferrule/chat_action_graph.json")) return root;
  projects.made.push_back(root);
  fs::create_directories(root / "src");
  fs::create_directories(root / ".ferrule");
  std::ofstream(root / "src/a.py") << "x";
  tree(root);
  std::ofstream log(root / ".ferrule/chat_action_graph.json");
  const std::int64_t now = std::time(nullptr);
  log << "{\"actions\": [";
  for (int i = 0; i < 2; ++i) {
    log << "{\"kind\": \"register_edit\", \"ts\": " << now << ", \"payload\": {\"file\": \"src/a.py\"}}, ";
  }
  actions(log);
  log << "{\"kind\": \"read\", \"ts\": " << now << ", \"payload\": {\"file\": \"src/b.py\"}}]}";
  return root;
}

std::string edit_of(const fs::path& file) {
  return "{\"tool_name\": \"Edit\", \"tool_input\": {\"file_path\": \"" + file.string() + "\"}}";
}

// A log whose `range(0)` actions each name `x<i>/../C0`: with range(1) 1,
// C0 is the first of 50 committed links, each a 4 KB way round
// (`s/../s/../...`) to the next, the last to "."; with 2, one such link
// to "."; with 0 and 3 the same names are real directories. Each link is
// expanded once per call, for every key.
void BM_HookLinkedKeys(benchmark::State& state) {
  const auto actions = static_cast<int>(state.range(0));
  const auto shape = static_cast<int>(state.range(1));
  const int links = shape == 0 || shape == 1 ? 50 : 1;
  const bool real = shape == 0 || shape == 3;
  std::string round_about;
  for (int i = 0; i < 800; ++i) round_about += "s/../";
  const fs::path root = hostile_project(
      "linked-keys-" + std::to_string(actions) + "-" + std::to_string(shape),
      [&](const fs::path& p) {
        fs::create_directory(p / "s");
        for (int i = 0; i < links; ++i) {
          const fs::path c = p / ("C" + std::to_string(i));
          if (real) {
            fs::create_directory(c);
          } else {
            fs::create_symlink(round_about + (i + 1 < links ? "C" + std::to_string(i + 1) : std::string(".")), c);
          }
        }
      },
      [&](std::ofstream& log) {
        for (int i = 0; i < actions; ++i) {
          log << "{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"x" << i << "/../C0\"}}, ";
        }
      });
  run_in(state, root, edit_of(root / "src/a.py"));
}

// FER_DATA_DIR naming the data directory through a link to the project
// (range(1) 1) or its real path (0), with a log of `range(0)` distinct
// names: the root is resolved once, not once per name.
void BM_HookDataDirThroughLink(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const fs::path root = project(LogShape{n, n});
  const fs::path via = root.string() + "-via";
  std::error_code ec;
  fs::create_directory_symlink(root, via, ec);  // kept from an earlier row when there
  static std::string data_dir;
  data_dir = ((state.range(1) != 0 ? via : root) / ".ferrule").string();
  run_in(state, root, edit_of(root / file_name(kFiles - 1)), data_dir.c_str());
  fs::remove(via, ec);
}

// `range(0)` targets `rm -rf L/a<i>/x` through a committed `L -> .`
// (range(1) 1) or `s/a<i>/x` through a real directory (0), then the file
// at risk: the link is expanded once and the walk goes on from where it leads.
void BM_HookTargetsThroughLink(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const bool link = state.range(1) != 0;
  const fs::path root = hostile_project(
      "targets-" + std::string(link ? "link" : "real"),
      [](const fs::path& p) {
        fs::create_directory(p / "s");
        fs::create_directory_symlink(".", p / "L");
      },
      [](std::ofstream&) {});
  std::string command;
  for (int i = 0; i < n; ++i) command += std::string(link ? "rm -rf L/a" : "rm -rf s/a") + std::to_string(i) + "/x;";
  run_in(state, root, bash(command + "rm -rf ./src/a.py")(root));
}

// `range(0)` distinct targets of four characters and a slash, `>ab/cd`,
// the shape that names the most targets per byte of command (eleven
// million within the payload limit), then the file at risk: what a call
// holds of its targets grows with the command's bytes, not with a record
// per target.
void BM_HookShortTargets(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,+=:@%^*()[]{}!?#$-";
  const fs::path root = hostile_project("short-targets", [](const fs::path&) {}, [](std::ofstream&) {});
  std::string command;
  command.reserve(n * 6 + 32);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    char t[6] = {'>', 0, 0, '/', 0, 0};
    for (const int at : {1, 2, 4, 5}) {
      t[at] = kChars[j % kChars.size()];
      j /= kChars.size();
    }
    command.append(t, 6);
  }
  run_in(state, root, bash(command + ";rm -rf ./src/a.py")(root));
}

// A log with one `range(0)` MiB text: range(1) 0 as the `file` of a read,
// `a/a/.../x`; 1 the same as `aaa...`; 2 `a/a/.../x` as the action's
// `kind`, which the reader holds and the hook only compares (reading the
// log). The text is held once and walked within the targets' length.
void BM_HookLongLoggedFile(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const auto shape = static_cast<int>(state.range(1));
  const fs::path root = hostile_project(
      "long-file-" + std::to_string(mib) + "-" + std::to_string(shape), [](const fs::path&) {},
      [&](std::ofstream& log) {
        std::string text;
        text.reserve(mib << 20);
        while (text.size() + 2 < (mib << 20)) text += shape == 1 ? "aa" : "a/";
        text += "x";
        if (shape == 2) {
          log << "{\"kind\": \"" << text << "\", \"ts\": 1, \"payload\": {\"file\": \"src/c.py\"}}, ";
        } else {
          log << "{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"" << text << "\"}}, ";
        }
      });
  run_in(state, root, edit_of(root / "src/a.py"));
}

// A log of `range(0)` reads, each another spelling of the file at risk:
// range(1) 0 `x<i>/../src/a.py`; 1 that and `./src/<i>/../a.py`,
// `src//<i>/../a.py` and the absolute `P/src/<i>/../a.py` in turn; 2 the
// first shape against `rm -rf ./src`, a directory target; 3 through 1,000
// committed links `l<j> -> src`, `l<i mod 1000>/<i>/../a.py`. Only the
// first spelling of a path can decide, so the later ones get no record.
void BM_HookLoggedSpellings(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const auto shape = static_cast<int>(state.range(1));
  const bool mixed = shape == 1;
  const bool links = shape == 3;
  std::string abs;  // the project's path, known once it is made
  const fs::path root = hostile_project(
      "spellings-" + std::to_string(n) + (mixed ? "-mixed" : links ? "-links" : ""),
      [&](const fs::path& p) {
        abs = p.string();
        for (int j = 0; links && j < 1000; ++j) fs::create_directory_symlink("src", p / ("l" + std::to_string(j)));
      },
      [&](std::ofstream& log) {
        for (int i = 0; i < n; ++i) {
          log << "{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"";
          if (links) {
            log << "l" << i % 1000 << "/" << i << "/../a.py\"}}, ";
            continue;
          }
          switch (mixed ? i % 4 : 0) {
            case 0: log << "x" << i << "/../src/a.py"; break;
            case 1: log << "./src/" << i << "/../a.py"; break;
            case 2: log << "src//" << i << "/../a.py"; break;
            default: log << abs << "/src/" << i << "/../a.py"; break;
          }
          log << "\"}}, ";
        }
      });
  run_in(state, root, shape == 2 ? bash("rm -rf ./src")(root) : edit_of(root / "src/a.py"));
}

// `rm -rf ./src` against a log of `range(0)` reads of distinct files
// `src/L/f<i>`, through a committed link `src/L` to a directory 15 levels
// of 200-byte names deep: every key lies inside the target and names a
// path of 3 KB. The ranking walks each path when it needs it, and holds
// none of them.
void BM_HookKeysThroughDeepLink(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const fs::path root = hostile_project(
      "deep-link-" + std::to_string(n),
      [](const fs::path& p) {
        std::string deep;
        for (int i = 0; i < 15; ++i) deep += (i ? "/" : "") + std::string(200, 'd');
        fs::create_directories(p / "src" / deep);
        fs::create_directory_symlink(deep, p / "src/L");
      },
      [&](std::ofstream& log) {
        for (int i = 0; i < n; ++i) log << "{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"src/L/f" << i << "\"}}, ";
      });
  run_in(state, root, bash("rm -rf ./src")(root));
}

// `range(0)` edits of distinct files `L/f<i>`, `L` a committed link to
// `s/d/d/...`, 300 levels deep, against a command removing each of the
// 300 nested directories and then the file at risk: every key lies inside
// all of them. A key meets the directories in one walk of its components,
// and each directory keeps only the entries a top of four can take.
void BM_HookNestedDirectoryTargets(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::string deep = "s", command;
  for (int i = 0; i < 300; ++i) {
    command += "rm -rf " + deep + ";";
    deep += "/d";
  }
  const fs::path root = hostile_project(
      "nested-" + std::to_string(n),
      [&](const fs::path& p) {
        fs::create_directories(p / deep);
        fs::create_directory_symlink(deep, p / "L");
      },
      [&](std::ofstream& log) {
        const std::int64_t now = std::time(nullptr);
        for (int i = 0; i < n; ++i) {
          log << "{\"kind\": \"register_edit\", \"ts\": " << now << ", \"payload\": {\"file\": \"L/f" << i << "\"}}, ";
        }
      });
  run_in(state, root, bash(command + "rm -rf ./src/a.py")(root));
}

BENCHMARK(BM_HookRemoveFile)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookRemoveDirectory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookEditFile)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookManyTargets)->Args({1000, 10000})->Args({1000, 1000000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookRepeatedTarget)->Args({1000, 10000})->Args({1000, 1000000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookDistinctLoggedFiles)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookDistinctLoggedDirectories)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookIgnoredString)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookLargeWrite)->Arg(1)->Arg(65)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HookLinkWalk)
    ->Args({41, 0})
    ->Args({100000, 0})
    ->Args({300000, 0})
    ->Args({1000000, 0})
    ->Args({3000000, 0})
    ->Args({10000000, 0})
    ->Args({20000000, 0})
    ->Args({30000000, 0})
    ->Args({21, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookLinkedKeys)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({100000, 2})
    ->Args({100000, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookDataDirThroughLink)->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookTargetsThroughLink)->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookShortTargets)->Arg(1000000)->Arg(11000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookLongLoggedFile)->Args({128, 0})->Args({128, 1})->Args({128, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookKeysThroughDeepLink)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookNestedDirectoryTargets)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookLoggedSpellings)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({1000000, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::revertward
