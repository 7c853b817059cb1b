// The command line run in-process where a test must step into the middle of
// a run: the order in which the graph and its symbol index are replaced, and
// runs that queue on the output directory's lock.
#include "quorvel/scanweave/cli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/parallel.h"
#include "support/testing.h"

namespace quorvel::scanweave {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::read_file;
using quorvel::testing::write_file;

class CliRun : public ::testing::Test {
 protected:
  void SetUp() override { write_file(tmp_ / "proj/a.py", "def f():\n    return 1\n"); }
  void TearDown() override { files::set_rename_hook_for_testing(nullptr); }
  int run(const std::string& backend, unsigned workers = parallel::processor_count()) {
    const std::string root = (tmp_ / "proj").string(), out = (tmp_ / "out/info_graph.json").string();
    return run_cli("scanweave", {"--root", root, "--out", out, backend}, workers);
  }
  quorvel::testing::TempDir tmp_;
};

TEST_F(CliRun, TheIndexIsReplacedBeforeTheGraphSoAFailedIndexKeepsTheOldGraph) {
  // One worker writes the two in turn; more write the index while the
  // graph's text is formatted.
  for (const unsigned workers : {1u, 4u}) {
    for (const char* backend : {"--force-json", "--force-sqlite"}) {
      SCOPED_TRACE(std::string(backend) + " on " + std::to_string(workers));
      ASSERT_EQ(run(backend, workers), 0);
      const std::string old_graph = read_file(tmp_ / "out/info_graph.json");
      write_file(tmp_ / "proj/b.py", "def g():\n    return 2\n");
      std::vector<std::string> replaced;
      files::set_rename_hook_for_testing([&](const fs::path& from, const fs::path& to) {
        replaced.push_back(to.filename());
        if (to.filename() == "symbol_index.json") return ENOSPC;
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      });
      EXPECT_THROW(run(backend, workers), fs::filesystem_error);
      files::set_rename_hook_for_testing(nullptr);
      EXPECT_EQ(replaced, std::vector<std::string>{"symbol_index.json"});
      EXPECT_EQ(read_file(tmp_ / "out/info_graph.json"), old_graph);
      fs::remove(tmp_ / "proj/b.py");
    }
  }
}

TEST_F(CliRun, ARunWaitsWhileAnotherHoldsTheOutputDirectory) {
  fs::create_directories(tmp_ / "out");
  std::atomic<bool> done{false};
  std::thread runner;
  {
    files::DirLock other(tmp_ / "out");
    runner = std::thread([&] {
      EXPECT_EQ(run("--force-json"), 0);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(tmp_ / "out/info_graph.json"));
  }
  runner.join();
  EXPECT_TRUE(fs::exists(tmp_ / "out/info_graph.json"));
}

}  // namespace
}  // namespace quorvel::scanweave
