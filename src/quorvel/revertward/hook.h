// One run of the edit-risk hook: a tool-call payload in, a verdict out.
// The hook fails open: every way it cannot weigh the call allows it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"
#include "quorvel/common/json_events.h"
#include "quorvel/revertward/attention.h"

namespace quorvel::revertward {

inline constexpr int kAllow = 0;
inline constexpr int kWarn = 1;
inline constexpr int kBlock = 2;

// The most bytes of the payload's texts the hook holds: the paths and the
// command it weighs, together. A tool call is a few kilobytes, but a Write
// may carry a large generated file: the payload is read as a stream and
// everything else in it (the file's content) passes through unheld, so a
// call of any size is weighed. A call whose paths or shell command are
// longer is let through unweighed, like any other input the hook cannot use.
inline constexpr std::size_t kPayloadLimit = std::size_t{64} << 20;  // 64 MiB

struct Verdict {
  int status = kAllow;
  std::string message;  // empty when allowed; else the lines, each ending in "\n"
};

// How the action log is read: as a stream of events, holding a window of
// it (the program), or parsed whole into a document first (kept as the
// reference the stream is checked against). Both give the same verdicts.
enum class LogReading { Stream, Document };
// How the payload is read: as a stream of events, keeping only what the
// verdict reads (the program), or parsed whole (the reference).
enum class PayloadReading { Stream, Document };

struct HookContext {
  const char* fer_data_dir = nullptr;       // FER_DATA_DIR, or null when unset
  const char* home = nullptr;               // HOME, or null when unset (a leading "~" of a path)
  std::function<std::int64_t()> now;        // whole seconds since the epoch
  LogReading log_reading = LogReading::Stream;
  PayloadReading payload_reading = PayloadReading::Stream;
  std::size_t payload_limit = kPayloadLimit;  // read_call's limit, when streamed
  // Copies of one target text weighed (the reference weighs them all):
  // copies past a text's fourth cannot reach the message's four entries,
  // since equal scores keep the order of the targets.
  std::size_t target_copies = kTopFiles;
};

// What one run of the program reads and writes.
struct HookIo {
  const char* fer_revertward = nullptr;  // FER_REVERTWARD, or null when unset
  const char* fer_data_dir = nullptr;    // FER_DATA_DIR, or null when unset
  const char* home = nullptr;            // HOME, or null when unset
  // The call on standard input as read_call gives it (nullopt: unusable).
  std::function<std::optional<json::Value>()> read_call;
  std::function<std::int64_t()> now;
  std::function<void(std::string_view)> write_stdout;  // called at most once
};

// The whole run as the program does it: switched off, it returns kAllow
// without reading standard input; a payload it cannot use is allowed
// unweighed; otherwise it weighs the call and writes the message of a
// warning or block. Every failure, expected or not, gives
// kAllow with nothing written (unless the failure is in the write itself,
// which leaves the verdict standing).
int hook_main(const HookIo& io) noexcept;

// What the verdict reads of the tool-call payload on `in`, read to its end
// as a stream: an object with the last `tool_name` (kept when it is a text
// short enough to name a tool, else null) and the last `tool_input`: for
// an object, the last of each of its members `file_path`, `path`,
// `notebook_path` and `command` (a text, or null for any other value);
// for any other value, true. Nothing else is held, whatever its size.
// Gives nullopt when the payload is not a UTF-8 JSON object (a fault
// anywhere in it, or a failed read, included), when a path of that
// `tool_input` is a text past `limit`, or when the command of a Bash call
// is: the texts kept hold at most `limit` bytes together, each counted as
// written with its quotes. Its texts keep lone surrogates (texts.h): `in`
// is set to read them so.
std::optional<json::Value> read_call(json::EventReader& in, std::size_t limit = kPayloadLimit);
// read_call on what is left to read on `fd` (standard input).
std::optional<json::Value> read_call_fd(int fd, std::size_t limit = kPayloadLimit);

// True when the hook is switched off: FER_REVERTWARD is exactly "0".
bool switched_off(const char* fer_revertward);

// Weighs the call (a payload object, or what read_call keeps of one).
// Returns kAllow with no message for a call that is neither hard nor soft,
// no targets to protect, no data directory, an unusable action log or no
// target at risk. Any other failure while the inputs are read and weighed
// throws; the caller must treat that as kAllow.
Verdict weigh_call(const json::Value& call, const HookContext& ctx);
// Reads the payload (the bytes of standard input) as `ctx` says and weighs
// it; kAllow with no message when it cannot be used.
Verdict run_hook(std::string_view payload, const HookContext& ctx);

// The minutes since `last_ts` as the message shows them: "?" for 0, else
// (now - last_ts) / 60 rounded half to even, never "-0".
std::string minutes_ago(std::int64_t now, std::int64_t last_ts);

}  // namespace quorvel::revertward
