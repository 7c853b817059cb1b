// An ordered parallel map: per-item work runs on a pool of threads while the
// results are handed on one at a time, in item order, on the calling
// thread. Output built from them is therefore the same whatever the number
// of threads, which is what lets a scan use every core and still write
// byte-identical files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel::parallel {

// The number of worker threads to use: $QUORVEL_WORKERS when it is a whole
// number from 1 up (1 runs everything on the calling thread), else the
// machine's processor count. Read on every call.
unsigned worker_count();

namespace detail {

// A slot's state word: its turn in bits 2 and up (wrapping), a stop mark
// and a mark that someone sleeps on the word. Item i uses slot i % window on
// lap i / window: the slot is free for it at turn 2 * lap and holds its
// result at turn 2 * lap + 1. Only a change of turn that finds the sleeper
// mark set makes a system call, so a run whose threads never wait makes
// none, and a freed or filled slot wakes only the thread waiting for it.
inline constexpr std::uint32_t kSleeper = 1, kStopped = 2;

inline std::uint32_t turn_bits(std::uint64_t turn) { return std::uint32_t(turn) << 2; }

// Sleeps while `word` holds `value` (or until woken); wakes every sleeper on
// `word`. On Linux a bare futex: the standard wait yields the processor a
// few times first, a system call each, which cost the ordering thread more
// than the hand-over itself.
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value);
void wake_all(std::atomic<std::uint32_t>& word);

// Waits until `state` shows `turn`; false once the run is stopped.
inline bool await_turn(std::atomic<std::uint32_t>& state, std::uint64_t turn, const std::atomic<bool>& stop) {
  const std::uint32_t want = turn_bits(turn);
  std::uint32_t v = state.load(std::memory_order_acquire);
  unsigned spins = 0;
  for (;;) {
    if (stop.load(std::memory_order_relaxed) || (v & kStopped)) return false;
    if ((v & ~(kSleeper | kStopped)) == want) return true;
    // A short spin first: the turn often comes within a few microseconds.
    if (spins < 64) {
      ++spins;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      v = state.load(std::memory_order_acquire);
      continue;
    }
    if (!(v & kSleeper)) {
      if (!state.compare_exchange_weak(v, v | kSleeper, std::memory_order_acquire)) continue;
      v |= kSleeper;
    }
    sleep_while(state, v);
    v = state.load(std::memory_order_acquire);
  }
}

inline void pass_turn(std::atomic<std::uint32_t>& state, std::uint64_t turn) {
  if (state.exchange(turn_bits(turn), std::memory_order_acq_rel) & kSleeper) wake_all(state);
}

}  // namespace detail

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
  if (threads > n) threads = unsigned(n);
  // Per-file work is short (a fraction of a millisecond), so the hand-over
  // takes no lock: items are claimed from an atomic counter and each slot
  // has its own state word. One shared lock with a wake-up of every worker
  // per consumed item made more than two workers slower than two.
  struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{0};
    std::optional<Result> result;
    std::exception_ptr error;
  };
  std::vector<Slot> slots(window);
  std::atomic<std::size_t> next_claim{0};
  std::atomic<bool> stop{false};

  auto worker = [&](unsigned w) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t i = next_claim.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      Slot& s = slots[i % window];
      const std::uint64_t lap = i / window;
      // The slot is free once the item a window earlier was consumed.
      if (!detail::await_turn(s.state, 2 * lap, stop)) return;
      try {
        s.result.emplace(work(i, w));
      } catch (...) {
        s.error = std::current_exception();
      }
      detail::pass_turn(s.state, 2 * lap + 1);
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  auto finish = [&] {
    stop.store(true);
    for (Slot& s : slots) {
      if (s.state.fetch_or(detail::kStopped) & detail::kSleeper) detail::wake_all(s.state);
    }
    for (std::thread& t : pool) t.join();
  };
  try {
    for (unsigned w = 0; w < threads; ++w) pool.emplace_back(worker, w);
    for (std::size_t i = 0; i < n; ++i) {
      Slot& s = slots[i % window];
      const std::uint64_t lap = i / window;
      detail::await_turn(s.state, 2 * lap + 1, stop);  // only this thread stops the run
      if (s.error) std::rethrow_exception(s.error);
      // Consumed in place: the slot is freed after, and a worker waits for
      // it only when the whole window is full.
      consume(i, std::move(*s.result));
      s.result.reset();
      detail::pass_turn(s.state, 2 * lap + 2);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace quorvel::parallel
