// One run of the edit-risk hook: a tool-call payload in, a verdict out.
// The hook fails open: every way it cannot weigh the call allows it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::revertward {

inline constexpr int kAllow = 0;
inline constexpr int kWarn = 1;
inline constexpr int kBlock = 2;

// The most bytes of payload the hook reads. A tool call is a few kilobytes;
// a larger input is let through unread, like any other input the hook cannot
// use, rather than held in memory for as long as the writer keeps writing.
inline constexpr std::size_t kPayloadLimit = std::size_t{64} << 20;  // 64 MiB

struct Verdict {
  int status = kAllow;
  std::string message;  // empty when allowed; else the lines, each ending in "\n"
};

// How the action log is read: as a stream of events, holding a window of
// it (the program), or parsed whole into a document first (kept as the
// reference the stream is checked against). Both give the same verdicts.
enum class LogReading { Stream, Document };

struct HookContext {
  const char* fer_data_dir = nullptr;       // FER_DATA_DIR, or null when unset
  const char* home = nullptr;               // HOME, or null when unset (a leading "~" of a path)
  std::function<std::int64_t()> now;        // whole seconds since the epoch
  LogReading log_reading = LogReading::Stream;
};

// What one run of the program reads and writes.
struct HookIo {
  const char* fer_revertward = nullptr;  // FER_REVERTWARD, or null when unset
  const char* fer_data_dir = nullptr;    // FER_DATA_DIR, or null when unset
  const char* home = nullptr;            // HOME, or null when unset
  std::function<std::optional<std::string>()> read_stdin;  // nullopt: over the limit
  std::function<std::int64_t()> now;
  std::function<void(std::string_view)> write_stdout;  // called at most once
};

// The whole run as the program does it: switched off, it returns kAllow
// without reading standard input; a payload over the limit is allowed
// unweighed; otherwise it weighs the payload and writes
// the message of a warning or block. Every failure, expected or not, gives
// kAllow with nothing written (unless the failure is in the write itself,
// which leaves the verdict standing).
int hook_main(const HookIo& io) noexcept;

// Reads `fd` to its end and returns the bytes, or nullopt as soon as more
// than `limit` bytes have arrived (the rest stays unread). Throws
// std::system_error when a read fails.
std::optional<std::string> read_payload(int fd, std::size_t limit = kPayloadLimit);

// True when the hook is switched off: FER_REVERTWARD is exactly "0".
bool switched_off(const char* fer_revertward);

// Weighs the payload (the bytes read from standard input). Returns kAllow
// with no message for input that is not a UTF-8 JSON object, a call that is
// neither hard nor soft, no targets to protect, no data directory, an
// unusable action log or no target at risk. Any other failure while the
// inputs are read and weighed throws; the caller must treat that as kAllow.
Verdict run_hook(std::string_view payload, const HookContext& ctx);

// The minutes since `last_ts` as the message shows them: "?" for 0, else
// (now - last_ts) / 60 rounded half to even, never "-0".
std::string minutes_ago(std::int64_t now, std::int64_t last_ts);

}  // namespace quorvel::revertward
