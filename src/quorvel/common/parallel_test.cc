// The ordered parallel map: results in item order whatever the thread
// count, bounded waiting results, and failures stopping the run.
#include "quorvel/common/parallel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace quorvel::parallel {
namespace {

TEST(OrderedMap, HandsResultsOnInItemOrderForAnyThreadCountAndWindow) {
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t window : {1u, 3u, 256u}) {
      std::vector<std::size_t> seen;
      std::atomic<unsigned> bad_worker{0};
      ordered_map<std::string>(
          500, threads,
          [&](std::size_t i, unsigned w) {
            if (w >= threads) ++bad_worker;
            // Uneven work so later items often finish first.
            volatile unsigned spin = 0;
            for (unsigned k = 0; k < (i % 7) * 2000; ++k) spin = spin + 1;
            return std::to_string(i);
          },
          [&](std::size_t i, const std::string& r) {
            EXPECT_EQ(r, std::to_string(i));
            seen.push_back(i);
          },
          window);
      ASSERT_EQ(seen.size(), 500u) << threads << " " << window;
      for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
      EXPECT_EQ(bad_worker, 0u);
    }
  }
}

TEST(OrderedMap, TheFirstFailureInItemOrderReachesTheCaller) {
  // A small window leaves workers asleep on a full window when the run
  // stops: they must be woken, or the call never returns.
  for (unsigned threads : {1u, 4u}) {
    for (std::size_t window : {2u, 256u}) {
      std::vector<std::size_t> consumed;
      try {
        ordered_map<int>(
            100, threads,
            [](std::size_t i, unsigned) -> int {
              if (i == 40 || i == 60) throw std::runtime_error("item " + std::to_string(i));
              return int(i);
            },
            [&](std::size_t i, int) { consumed.push_back(i); }, window);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 40");
      }
      EXPECT_EQ(consumed.size(), 40u);  // everything before the failure, nothing after

      EXPECT_THROW(ordered_map<int>(
                       100, threads, [](std::size_t i, unsigned) { return int(i); },
                       [](std::size_t i, int) {
                         if (i == 10) throw std::logic_error("consumer");
                       },
                       window),
                   std::logic_error);
    }
  }
}

TEST(OrderedMap, FastWorkersWaitForASlowConsumerWithinTheWindow) {
  for (std::size_t window : {1u, 4u}) {
    std::atomic<long> waiting{0};
    std::atomic<long> most{0};
    ordered_map<int>(
        200, 8,
        [&](std::size_t i, unsigned) {
          const long now = ++waiting;
          long seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          return int(i);
        },
        [&](std::size_t, int) {
          --waiting;
          volatile unsigned spin = 0;
          for (unsigned k = 0; k < 20000; ++k) spin = spin + 1;
        },
        window);
    // The window, and the result on its way from its slot to the consumer.
    EXPECT_LE(most.load(), long(window) + 1) << window;
  }
}

TEST(OrderedMap, WorkerCountFromTheEnvironment) {
  ::setenv("QUORVEL_WORKERS", "3", 1);
  EXPECT_EQ(worker_count(), 3u);
  for (const char* ignored : {"0", "-2", "x", "", "4x"}) {
    ::setenv("QUORVEL_WORKERS", ignored, 1);
    EXPECT_GE(worker_count(), 1u) << ignored;
    EXPECT_EQ(worker_count(), std::max(1u, std::thread::hardware_concurrency())) << ignored;
  }
  ::unsetenv("QUORVEL_WORKERS");
}

}  // namespace
}  // namespace quorvel::parallel
