// The hook run: grade the call, find its targets and the data directory,
// weigh the session's attention, and word the verdict.
#include "quorvel/revertward/hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/json_events.h"
#include "quorvel/common/text.h"
#include "quorvel/revertward/attention.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/recognise.h"

namespace quorvel::revertward {

std::optional<std::string> read_payload(int fd, std::size_t limit) {
  std::string data;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  for (;;) {
    // One byte past the limit is enough to know the payload is too long.
    const std::size_t want = std::min(kChunk, limit + 1 - data.size());
    const std::size_t at = data.size();
    data.resize(at + want);
    const ssize_t n = ::read(fd, data.data() + at, want);
    if (n < 0) {
      data.resize(at);
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read standard input");
    }
    data.resize(at + static_cast<std::size_t>(n));
    if (n == 0) return data;
    if (data.size() > limit) return std::nullopt;
  }
}

bool switched_off(const char* fer_revertward) {
  return fer_revertward != nullptr && std::strcmp(fer_revertward, "0") == 0;
}

std::string minutes_ago(std::int64_t now, std::int64_t last_ts) {
  if (last_ts == 0) return "?";
  const double minutes = std::nearbyint(static_cast<double>(now - last_ts) / 60.0);
  return std::to_string(static_cast<long long>(minutes));  // -0.0 prints as 0
}

namespace {

// Strict reading: the payload and the log must be valid UTF-8 JSON, and a
// byte-order mark does not parse.
std::optional<json::Value> parse_object(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  json::ParseOptions opts;
  opts.skip_bom = false;
  opts.invalid_utf8 = json::ParseOptions::Utf8::Strict;
  try {
    json::Value v = json::parse(bytes, opts);
    if (!v.is_object()) return std::nullopt;
    return v;
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

// The attention the log in `data_dir` records, or nullopt when the log
// cannot be used (missing, not a readable regular file, not a UTF-8 JSON
// object). Streamed, only the records that `targets` can take are kept;
// the document reading keeps them all.
std::optional<Attention> read_attention(const std::string& data_dir, std::int64_t now, LogReading how,
                                        const NormalTargets& targets, const std::string& project_root) {
  const std::string path = join_path(data_dir, std::string(kActionLogName));
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (how == LogReading::Document) {
    const std::optional<std::string> bytes = files::read_regular_file(path);
    if (!bytes) return std::nullopt;
    const std::optional<json::Value> log = parse_object(*bytes);
    if (!log) return std::nullopt;
    return score_actions(*log, now);
  }
  // Opened as every optional input is: without blocking, and only when it
  // is a regular file (a FIFO or device planted there must not stall or
  // flood the hook).
  std::error_code ec;
  const files::UniqueFd fd = files::open_regular(path, ec);
  if (!fd.valid()) return std::nullopt;
  json::EventReader events(fd.get(), path);
  TargetFilter filter(targets, project_root);
  return score_log(events, now, std::ref(filter));
}

std::string entry_line(const AtRisk& e, std::int64_t now) {
  std::string counts;
  if (e.record.reads != 0) counts += "read " + std::to_string(e.record.reads) + "\u00d7";
  if (e.record.edits != 0) {
    if (!counts.empty()) counts += ", ";
    counts += "edited " + std::to_string(e.record.edits) + "\u00d7";
  }
  return "  " + e.path + "  [" + counts + ", last touched " + minutes_ago(now, e.record.last_ts) +
         " min ago]";
}

std::string message(bool block, const std::string& op_label, const Ranking& ranking, std::int64_t now) {
  std::string m;
  auto line = [&m](std::string_view s) {
    m += s;
    m += '\n';
  };
  line(std::string("Quorvel Revertward [") + (block ? "HARD BLOCK" : "WARNING") + "]");
  line("Operation: " + op_label);
  line("");
  line("The following high-attention files will be affected:");
  line("");
  for (const AtRisk& e : ranking.top) line(entry_line(e, now));
  line("");
  line("This operation cannot be undone.");
  line(block ? "Please type 'yes, proceed' to confirm, or rephrase your request."
             : "Please confirm with the user before proceeding.");
  line("");
  line("  (To bypass: set FER_REVERTWARD=0 in your environment)");
  return m;
}

}  // namespace

int hook_main(const HookIo& io) noexcept {
  try {
    if (switched_off(io.fer_revertward)) return kAllow;  // before standard input is read
    const std::optional<std::string> payload = io.read_stdin();
    if (!payload) return kAllow;  // over the limit
    HookContext ctx;
    ctx.fer_data_dir = io.fer_data_dir;
    ctx.home = io.home;
    ctx.now = io.now;
    const Verdict v = run_hook(*payload, ctx);
    if (v.status != kAllow) io.write_stdout(v.message);  // once, after the verdict
    return v.status;
  } catch (...) {
    return kAllow;
  }
}

Verdict run_hook(std::string_view payload, const HookContext& ctx) {
  const std::optional<json::Value> call = parse_object(payload);
  if (!call) return {};
  static const json::Value no_tool = std::string();
  const json::Value* tool = call->get("tool_name");
  if (tool == nullptr) tool = &no_tool;
  json::Object empty_input;
  const json::Object* tool_input = &empty_input;
  if (const json::Value* v = call->get("tool_input"); v != nullptr && !is_empty_value(*v)) {
    if (!v->is_object()) return {};
    tool_input = &v->as_object();
  }

  const Grading grading = grade_call(*tool, *tool_input);
  if (grading.grade == Grade::Neither) return {};
  const bool hard = grading.grade == Grade::Hard;
  std::vector<std::string> targets = target_paths(*tool, *tool_input);
  if (targets.empty() && !hard) return {};  // a hard call still goes on; nothing can be at risk

  // Each distinct target resolved once, for the data-directory search, the
  // log's filter and the ranking; the texts are not needed after that.
  const NormalTargets normal = normal_targets(targets, ctx.home);
  std::vector<std::string>().swap(targets);
  const std::optional<std::string> data_dir = find_data_dir(normal, ctx.fer_data_dir);
  if (!data_dir) return {};
  const std::string project_root = parent_path(*data_dir);

  const std::int64_t now = ctx.now();
  const std::optional<Attention> attention = read_attention(*data_dir, now, ctx.log_reading, normal, project_root);
  if (!attention) return {};
  const Ranking ranking = rank_at_risk(normal, project_root, *attention);
  if (ranking.top.empty()) return {};
  const bool block = hard && ranking.max_edits >= 2;
  return {block ? kBlock : kWarn, message(block, grading.op_label, ranking, now)};
}

}  // namespace quorvel::revertward
