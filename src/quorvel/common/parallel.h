// An ordered parallel map: per-item work runs on a pool of threads while the
// results are handed on one at a time, in item order, on the calling
// thread. Output built from them is therefore the same whatever the number
// of threads, which is what lets a scan use every core and still write
// byte-identical files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel::parallel {

// The number of worker threads to use: $QUORVEL_WORKERS when it is a whole
// number from 1 up (1 runs everything on the calling thread), else the
// machine's processor count. Read on every call.
unsigned worker_count();

// Calls `work(i, w)` for every i in [0, n) on `threads` worker threads (`w`
// in [0, threads) names the calling worker, for per-thread state) and
// `consume(i, result)` on the calling thread for every i in increasing
// order, each as soon as its result is ready. At most `window` results wait
// at any time, bounding memory however fast the workers are. With one
// thread (or n <= 1) both run on the calling thread, interleaved. The first
// exception thrown by `work` (in item order) or by `consume` stops the run:
// workers finish the item in hand, and it is rethrown to the caller.
template <class Result, class Work, class Consume>
void ordered_map(std::size_t n, unsigned threads, Work work, Consume consume,
                 std::size_t window = 256) {
  if (threads <= 1 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) consume(i, work(i, 0u));
    return;
  }
  if (window == 0) window = 1;
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool ready = false;
  };
  std::vector<Slot> slots(window);
  std::mutex m;
  std::condition_variable worker_cv, consumer_cv;
  std::size_t next_claim = 0, next_consume = 0;
  bool stop = false;

  auto worker = [&](unsigned w) {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(m);
        worker_cv.wait(lock, [&] { return stop || next_claim >= n || next_claim < next_consume + window; });
        if (stop || next_claim >= n) return;
        i = next_claim++;
      }
      Slot done;
      try {
        done.result.emplace(work(i, w));
      } catch (...) {
        done.error = std::current_exception();
      }
      done.ready = true;
      std::lock_guard lock(m);
      slots[i % window] = std::move(done);
      if (i == next_consume) consumer_cv.notify_one();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  auto finish = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    worker_cv.notify_all();
    for (std::thread& t : pool) t.join();
  };
  try {
    for (unsigned w = 0; w < threads; ++w) pool.emplace_back(worker, w);
    for (std::size_t i = 0; i < n; ++i) {
      Slot taken;
      {
        std::unique_lock lock(m);
        consumer_cv.wait(lock, [&] { return slots[i % window].ready; });
        taken = std::move(slots[i % window]);
        slots[i % window] = Slot{};
        ++next_consume;
      }
      worker_cv.notify_all();
      if (taken.error) std::rethrow_exception(taken.error);
      consume(i, std::move(*taken.result));
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace quorvel::parallel
