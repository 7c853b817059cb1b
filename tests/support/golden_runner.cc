// Finds the golden case folders, registers one test per case and runs it
// (see golden_runner.h for the folder layout and the placeholders).
#include "support/golden_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace quorvel::golden {
namespace {

namespace fs = std::filesystem;
using quorvel::e2e::slurp;
using quorvel::e2e::spit;

// Every variable a program reads: unset unless a case sets it.
constexpr const char* kProgramVariables[] = {
    "FER_QUERY",    "FER_CAPABILITY_INDEX",  "FERRULE_PROJECT_ROOT", "FER_REVERTWARD",
    "FER_DATA_DIR", "SCANWEAVE_AST_WITHOUT", "QUORVEL_WORKERS",
};

const fs::path kCases = fs::path(QUORVEL_SOURCE_DIR) / "tests/cases";

struct Copy {
  std::string from, to;
  bool filled;
};
struct FileCheck {
  std::string view;  // empty: the bytes themselves
  std::string path, expected;
};

// One case's args file, read.
struct Args {
  std::string program;
  std::vector<std::string> args;
  std::string cwd, stdin_file, install;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::vector<Copy> copies;
  std::vector<FileCheck> checks;
};

// The words of `value` split at spaces; exactly `n` of them or an error.
std::vector<std::string> words(const std::string& value, std::size_t n, const std::string& line) {
  std::istringstream in(value);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  if (out.size() != n)
    throw std::runtime_error("args: expected " + std::to_string(n) + " values: " + line);
  return out;
}

Args read_args(const fs::path& file) {
  // A folder under tests/cases/<program>/ is a case; fixtures that unit
  // tests read live under tests/fixtures/.
  if (!fs::is_regular_file(file)) throw std::runtime_error("no args file: " + file.string());
  Args a;
  std::istringstream lines(slurp(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "program") {
      a.program = words(value, 1, line)[0];
    } else if (key == "arg") {
      a.args.push_back(value);
    } else if (key == "cwd") {
      a.cwd = words(value, 1, line)[0];
    } else if (key == "stdin") {
      a.stdin_file = words(value, 1, line)[0];
    } else if (key == "install") {
      a.install = words(value, 1, line)[0];
    } else if (key == "env") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0)
        throw std::runtime_error("args: env wants NAME=value: " + line);
      a.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (key == "unset") {
      a.env.emplace_back(words(value, 1, line)[0], std::nullopt);
    } else if (key == "copy" || key == "fill") {
      const auto w = words(value, 2, line);
      a.copies.push_back({w[0], w[1], key == "fill"});
    } else if (key == "file") {
      const auto w = words(value, 2, line);
      a.checks.push_back({"", w[0], w[1]});
    } else if (key == "view") {
      const auto w = words(value, 3, line);
      if (find_view(w[0]) == nullptr) throw std::runtime_error("args: no view named " + w[0]);
      a.checks.push_back({w[0], w[1], w[2]});
    } else {
      throw std::runtime_error("args: unknown keyword: " + line);
    }
  }
  if (a.program.empty()) throw std::runtime_error("args: no program line");
  return a;
}

// Fills the placeholders of `text`. Sets `used_now` when a time was filled.
struct Filler {
  fs::path case_dir, work;
  std::int64_t now = 0;
  bool used_now = false;

  std::string operator()(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open; (open = text.find("{{", at)) != std::string::npos;) {
      const std::size_t close = text.find("}}", open + 2);
      if (close == std::string::npos) break;
      out.append(text, at, open - at);
      const std::string token = text.substr(open + 2, close - open - 2);
      if (const auto value = fill_token(token)) {
        out += *value;
      } else {
        out.append(text, open, close + 2 - open);  // not ours: left as it is
      }
      at = close + 2;
    }
    out.append(text, at);
    return out;
  }

  std::optional<std::string> fill_token(const std::string& token) {
    if (token == "CASE") return case_dir.string();
    if (token == "WORK") return work.string();
    if (token == "BIN") return std::string(QUORVEL_BIN_DIR);
    if (token.rfind("NOW", 0) != 0) return std::nullopt;
    std::int64_t n = 0;
    if (token.size() > 3) {
      const char sign = token[3];
      const std::string digits = token.substr(4);
      if ((sign != '+' && sign != '-') || digits.empty() ||
          !std::all_of(digits.begin(), digits.end(),
                       [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
      n = std::stoll(digits) * (sign == '-' ? -1 : 1);
    }
    used_now = true;
    return std::to_string(now + n);
  }
};

// Copies the file or tree `from` to `to`; links stay links; file contents
// pass through `fill` when given.
void copy_tree(const fs::path& from, const fs::path& to, Filler* fill) {
  auto copy_one = [&](const fs::path& src, const fs::path& dest) {
    if (fs::is_symlink(src)) {
      fs::create_directories(dest.parent_path());
      fs::copy_symlink(src, dest);
    } else if (fs::is_directory(src)) {
      fs::create_directories(dest);
    } else {
      spit(dest, fill ? (*fill)(slurp(src)) : slurp(src));
    }
  };
  copy_one(from, to);
  if (!fs::is_directory(fs::symlink_status(from))) return;
  for (const auto& e : fs::recursive_directory_iterator(from))
    copy_one(e.path(), to / e.path().lexically_relative(from));  // not through the links it copies
}

std::string optional_file(const fs::path& p, Filler& fill) {
  return fs::exists(p) ? fill(slurp(p)) : "";
}

// The placeholders put back into `text`, for writing what a run gave as a
// case's expected files. Times cannot be told apart from other numbers.
std::string unfill(std::string text, const Filler& fill) {
  const std::pair<std::string, std::string> kinds[] = {{fill.work.string(), "{{WORK}}"},
                                                       {fill.case_dir.string(), "{{CASE}}"},
                                                       {QUORVEL_BIN_DIR, "{{BIN}}"}};
  for (const auto& [from, to] : kinds) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// What one run of a case gave and what the case expects of it.
struct Outcome {
  quorvel::e2e::Result result;
  int expected_status = 0;
  std::string expected_out, expected_err;
  struct Compared {
    std::string what, actual, expected, case_file;
    bool expected_exists;
  };
  std::vector<Compared> files;
};

Outcome run_once(const fs::path& case_dir, const Args& a, Filler& fill) {
  quorvel::e2e::TempDir work;
  fill.work = work.path();
  fill.now = std::time(nullptr);
  fill.used_now = false;

  for (const Copy& c : a.copies)
    copy_tree(case_dir / c.from, work / c.to, c.filled ? &fill : nullptr);
  fs::path exe = quorvel::e2e::program(a.program);
  if (!a.install.empty()) {
    quorvel::e2e::install_programs(work / a.install, {a.program});
    exe = work / a.install / a.program;
  }
  quorvel::e2e::RunOptions opts;
  opts.cwd = a.cwd.empty() ? work.path() : work / fill(a.cwd);
  fs::create_directories(opts.cwd);
  for (const char* name : kProgramVariables) opts.env[name] = std::nullopt;
  for (const auto& [name, value] : a.env)
    opts.env[name] = value ? std::optional(fill(*value)) : std::nullopt;
  if (!a.stdin_file.empty()) opts.stdin_data = fill(slurp(case_dir / a.stdin_file));
  std::vector<std::string> args;
  for (const std::string& arg : a.args) args.push_back(fill(arg));

  Outcome o;
  o.result = quorvel::e2e::run_program(exe, args, opts);
  o.expected_out = optional_file(case_dir / "stdout", fill);
  o.expected_err = optional_file(case_dir / "stderr", fill);
  if (fs::exists(case_dir / "status")) o.expected_status = std::stoi(slurp(case_dir / "status"));
  for (const FileCheck& c : a.checks) {
    const fs::path out = work / c.path;
    std::string actual;
    if (c.view.empty()) {
      actual = fs::is_regular_file(out) ? slurp(out) : "(no file " + c.path + ")";
    } else {
      actual = (*find_view(c.view))(out);
    }
    o.files.push_back({(c.view.empty() ? "" : c.view + " of ") + c.path, actual,
                       optional_file(case_dir / c.expected, fill), c.expected,
                       fs::exists(case_dir / c.expected)});
  }
  return o;
}

class GoldenCase : public ::testing::Test {
 public:
  explicit GoldenCase(fs::path dir) : dir_(std::move(dir)) {}

  void TestBody() override {
    Args a;
    try {
      a = read_args(dir_ / "args");
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    Filler fill{dir_, {}};
    Outcome o;
    for (int attempt = 0; attempt < 5; ++attempt) {
      // A retry starts as a second begins, so a slow run (a loaded machine,
      // a sanitizer build) still gets the whole second.
      if (attempt > 0) {
        const std::time_t ticked = std::time(nullptr);
        while (std::time(nullptr) == ticked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      o = run_once(dir_, a, fill);
      // Times relative to "now" are exact only within one second.
      if (!fill.used_now || std::time(nullptr) == fill.now) break;
    }
    if (const char* update = std::getenv("QUORVEL_GOLDEN_UPDATE");
        update != nullptr && *update != '\0') {
      write_expected(o, fill);
      return;
    }
    EXPECT_EQ(o.result.status, o.expected_status) << o.result.err;
    EXPECT_EQ(o.result.out, o.expected_out) << "standard output";
    EXPECT_EQ(o.result.err, o.expected_err) << "standard error";
    for (const auto& f : o.files) {
      EXPECT_TRUE(f.expected_exists) << "no expected file " << f.case_file;
      EXPECT_EQ(f.actual, f.expected) << f.what;
    }
  }

 private:
  // Writes what the run gave as the case's expected files (stdout, stderr
  // and status only when there is something to say or the file exists).
  void write_expected(const Outcome& o, const Filler& fill) {
    auto put = [&](const std::string& name, const std::string& text, bool wanted) {
      if (wanted || fs::exists(dir_ / name)) spit(dir_ / name, unfill(text, fill));
    };
    put("stdout", o.result.out, !o.result.out.empty());
    put("stderr", o.result.err, !o.result.err.empty());
    put("status", std::to_string(o.result.status) + "\n", o.result.status != 0);
    for (const auto& f : o.files) put(f.case_file, f.actual, true);
    if (fill.used_now) ADD_FAILURE() << "times were filled in: put their {{NOW-N}} back by hand";
  }

  fs::path dir_;
};

std::vector<fs::path> sorted_dirs(const fs::path& parent) {
  std::vector<fs::path> out;
  if (!fs::is_directory(parent)) return out;
  for (const auto& e : fs::directory_iterator(parent))
    if (e.is_directory()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// True when the case runs a program this build left out: scanweave_ast,
// in a build without its grammars. An args file that cannot be read is
// not left out: its test fails and says why.
bool left_out(const fs::path& dir) {
#ifdef QUORVEL_WITHOUT_SCANWEAVE_AST
  try {
    return read_args(dir / "args").program == "scanweave_ast";
  } catch (const std::exception&) {
  }
#endif
  return false;
}

int left_out_count = 0;

// Every folder is a case: one without an args file fails its test.
const int kRegistered = [] {
  int count = 0;
  for (const fs::path& program : sorted_dirs(kCases)) {
    for (const fs::path& dir : sorted_dirs(program)) {
      if (left_out(dir)) {
        ++left_out_count;
        continue;
      }
      const std::string name = program.filename().string() + "/" + dir.filename().string();
      ::testing::RegisterTest("Golden", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [dir]() -> ::testing::Test* { return new GoldenCase(dir); });
      ++count;
    }
  }
  return count;
}();

// Cases that are no longer found would otherwise just be tests less: the
// floor is the number of cases there were when it was last set (lowered
// once, when runs that differ only in their data became unit-test rows).
TEST(GoldenRunner, FindsTheCaseFolders) { EXPECT_GE(kRegistered + left_out_count, 17); }

}  // namespace
}  // namespace quorvel::golden
