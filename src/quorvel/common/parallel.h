// An ordered parallel map: per-item work runs on a pool of threads while the
// results are handed on one at a time, in item order, on the calling
// thread. Output built from them is therefore the same whatever the number
// of threads, which is what lets a scan use every core and still write
// byte-identical files.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::parallel {

// The environment variable that sets the number of worker threads. A
// program reads it once at start-up and passes the count on; nothing in
// the libraries reads it.
inline constexpr const char* kWorkersEnv = "QUORVEL_WORKERS";

// The machine's processor count (1 when it cannot be told): the worker
// count when none is set.
unsigned processor_count();

// The number of worker threads for `setting`, the value of kWorkersEnv
// (null when unset): the value when it is a whole number from 1 up (1 runs
// everything on the calling thread), else processor_count().
unsigned worker_count(const char* setting);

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

// Items appended by one producer thread while other threads read them by
// index: for work whose list is still being found (a directory walk) when
// the first items can already be worked on. Items never move once
// appended, so a reader may hold a reference to one while more arrive.
template <class T>
class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Producer: appends `items` (moved from) and makes them visible to
  // readers at once. False, appending nothing, once the stream is closed
  // or cancelled: the producer may stop looking for more.
  bool append(std::vector<T>& items) {
    if (closed_.load(std::memory_order_acquire)) return false;
    std::size_t n = count_.load(std::memory_order_relaxed);
    for (T& item : items) {
      const auto [chunk, at] = locate(n++);
      if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<T[]>(kFirstChunk << chunk);
      chunks_[chunk][at] = std::move(item);
    }
    count_.store(n, std::memory_order_seq_cst);
    signal();
    return true;
  }

  // Producer: no more items. Readers waiting past the end are released.
  void close() {
    closed_.store(true, std::memory_order_seq_cst);
    signal();
  }

  // Any thread: ends the stream early; the producer's next append fails.
  void cancel() {
    cancelled_.store(true, std::memory_order_relaxed);
    close();
  }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Any thread: waits until item `i` is appended (true) or the stream is
  // closed without it (false).
  bool wait_for(std::size_t i) {
    unsigned spins = 0;
    for (;;) {
      if (i < count_.load(std::memory_order_acquire)) return true;
      if (closed_.load(std::memory_order_acquire)) return i < count_.load(std::memory_order_acquire);
      if (spins < 64) {
        ++spins;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        continue;
      }
      // Announced before the re-check: an append after it sees the sleeper
      // and changes `signal_`, so the sleep cannot miss it.
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      const std::uint32_t seen = signal_.load(std::memory_order_seq_cst);
      if (i >= count_.load(std::memory_order_seq_cst) && !closed_.load(std::memory_order_seq_cst))
        detail::sleep_while(signal_, seen);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  // Item `i`, once wait_for(i) has returned true on this thread.
  T& operator[](std::size_t i) {
    const auto [chunk, at] = locate(i);
    return chunks_[chunk][at];
  }
  // The number of items appended so far.
  std::size_t size() const { return count_.load(std::memory_order_acquire); }

 private:
  // Chunk k holds kFirstChunk << k items, so a few dozen chunk pointers
  // cover any count and no chunk is ever moved or resized.
  static constexpr std::size_t kFirstChunk = 256;
  static std::pair<std::size_t, std::size_t> locate(std::size_t i) {
    const std::size_t j = i + kFirstChunk;
    const std::size_t chunk = std::size_t(std::bit_width(j)) - std::bit_width(kFirstChunk);
    return {chunk, j - (kFirstChunk << chunk)};
  }
  void signal() {
    if (sleepers_.load(std::memory_order_seq_cst) != 0) {
      signal_.fetch_add(1, std::memory_order_seq_cst);
      detail::wake_all(signal_);
    }
  }

  std::array<std::unique_ptr<T[]>, 48> chunks_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint32_t> signal_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

namespace detail {

// The items of an ordered map known from the start.
struct CountedItems {
  std::size_t n;
  bool wait_for(std::size_t i) const { return i < n; }
  void cancel() {}
};

// The ordered map over `items`, which has wait_for(i) (does item i exist,
// waiting until that is known) and cancel() (release every wait_for).
template <class Result, class Items, class Work, class Consume>
void ordered_map_over(Items& items, unsigned threads, Work& work, Consume& consume, std::size_t window) {
  if (window == 0) window = 1;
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
      if (!items.wait_for(i)) return;
      Slot& s = slots[i % window];
      const std::uint64_t lap = i / window;
      // The slot is free once the item a window earlier was consumed.
      if (!await_turn(s.state, 2 * lap, stop)) return;
      try {
        s.result.emplace(work(i, w));
      } catch (...) {
        s.error = std::current_exception();
      }
      pass_turn(s.state, 2 * lap + 1);
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  auto finish = [&] {
    stop.store(true);
    items.cancel();
    for (Slot& s : slots) {
      if (s.state.fetch_or(kStopped) & kSleeper) wake_all(s.state);
    }
    for (std::thread& t : pool) t.join();
  };
  try {
    for (unsigned w = 0; w < threads; ++w) pool.emplace_back(worker, w);
    for (std::size_t i = 0; items.wait_for(i); ++i) {
      Slot& s = slots[i % window];
      const std::uint64_t lap = i / window;
      await_turn(s.state, 2 * lap + 1, stop);  // only this thread stops the run
      if (s.error) std::rethrow_exception(s.error);
      // Consumed in place: the slot is freed after, and a worker waits for
      // it only when the whole window is full.
      consume(i, std::move(*s.result));
      s.result.reset();
      pass_turn(s.state, 2 * lap + 2);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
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
  if (threads > n) threads = unsigned(n);
  detail::CountedItems items{n};
  detail::ordered_map_over<Result>(items, threads, work, consume, window);
}

// The same over the items of `items` as another thread appends them: the
// run ends once the stream is closed and its last item consumed. A failure
// cancels the stream, so its producer can stop early. With one thread,
// everything runs on the calling thread as the items come.
template <class Result, class T, class Work, class Consume>
void ordered_map(Stream<T>& items, unsigned threads, Work work, Consume consume, std::size_t window = 256) {
  if (threads <= 1) {
    try {
      for (std::size_t i = 0; items.wait_for(i); ++i) consume(i, work(i, 0u));
    } catch (...) {
      items.cancel();
      throw;
    }
    return;
  }
  detail::ordered_map_over<Result>(items, threads, work, consume, window);
}

}  // namespace quorvel::parallel
