// The worker count for the ordered parallel map, and how its threads sleep.
#include "quorvel/common/parallel.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <charconv>
#include <climits>
#include <string_view>

namespace quorvel::parallel {

namespace detail {

#if defined(__linux__)
// The futex calls treat the atomic as a plain 32-bit word, so it must have that exact size and
// need no lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// The kernel sleeps only if the word still holds `value`, so a change made just before the call is
// not missed; callers re-check after any return.
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

// INT_MAX wakes every waiter on the word.
void wake_all(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) { word.wait(value); }
void wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }
#endif

}  // namespace detail

unsigned processor_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() returns 0 when the count cannot be told.
  return cores == 0 ? 1 : cores;
}

unsigned worker_count(const char* setting) {
  if (setting != nullptr) {
    const std::string_view text(setting);
    unsigned n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must parse: "4x" leaves text over, "-2", "" and overflow set an error, and
    // "0" fails n >= 1.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= 1) return n;
  }
  return processor_count();
}

}  // namespace quorvel::parallel
