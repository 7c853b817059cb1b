// The ordered parallel map: results in item order whatever the thread
// count, bounded waiting results, and failures stopping the run.
#include "quorvel/common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A producer thread appending `n` numbered items in uneven batches, now
// and then pausing so that workers catch up and sleep.
std::thread produce(Stream<std::string>& items, std::size_t n, std::atomic<bool>& refused) {
  return std::thread([&items, n, &refused] {
    std::size_t next = 0;
    while (next < n) {
      std::vector<std::string> batch;
      for (std::size_t k = 0; k < 1 + next % 13 && next < n; ++k) batch.push_back(std::to_string(next++));
      if (!items.append(batch)) {
        refused = true;
        break;
      }
      if (next % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    items.close();
  });
}

TEST(OrderedMap, ItemsStillBeingAppendedAreHandedOnInOrder) {
  // More items than the stream's first chunk, so items in later chunks are
  // read while the producer adds chunks.
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t n : {0u, 1u, 3000u}) {
      Stream<std::string> items;
      std::atomic<bool> refused{false};
      std::thread producer = produce(items, n, refused);
      std::vector<std::size_t> seen;
      ordered_map<std::string>(
          items, threads, [&](std::size_t i, unsigned) { return items[i] + "!"; },
          [&](std::size_t i, const std::string& r) {
            EXPECT_EQ(r, std::to_string(i) + "!");
            seen.push_back(i);
          },
          4);
      producer.join();
      EXPECT_FALSE(refused);
      ASSERT_EQ(seen.size(), n) << threads;
      for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
      EXPECT_EQ(items.size(), n);
    }
  }
}

TEST(OrderedMap, AFailureCancelsTheStreamSoItsProducerStops) {
  for (unsigned threads : {1u, 4u}) {
    Stream<std::string> items;
    std::atomic<bool> refused{false};
    // Far more items than the run gets to: only a cancelled stream lets the
    // producer stop early.
    std::thread producer = produce(items, 100000000, refused);
    std::size_t consumed = 0;
    EXPECT_THROW(ordered_map<int>(
                     items, threads,
                     [&](std::size_t i, unsigned) -> int {
                       if (i == 50) throw std::runtime_error("item 50");
                       return int(i);
                     },
                     [&](std::size_t, int) { ++consumed; }),
                 std::runtime_error);
    producer.join();
    EXPECT_TRUE(refused) << threads;
    EXPECT_TRUE(items.cancelled());
    EXPECT_EQ(consumed, 50u);
  }
}

TEST(OrderedMap, WorkerCountFromItsSetting) {
  EXPECT_EQ(worker_count("3"), 3u);
  EXPECT_EQ(worker_count("1"), 1u);
  EXPECT_GE(processor_count(), 1u);
  EXPECT_EQ(processor_count(), std::max(1u, std::thread::hardware_concurrency()));
  for (const char* ignored : {"0", "-2", "x", "", "4x", static_cast<const char*>(nullptr)}) {
    EXPECT_GE(worker_count(ignored), 1u) << (ignored ? ignored : "unset");
    EXPECT_EQ(worker_count(ignored), processor_count()) << (ignored ? ignored : "unset");
  }
}

}  // namespace
}  // namespace quorvel::parallel
