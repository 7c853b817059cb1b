// The hook run: grade the call, find its targets and the data directory,
// weigh the session's attention, and word the verdict.
#include "quorvel/revertward/hook.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/json_events.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/revertward/attention.h"
#include "quorvel/revertward/ranking.h"
#include "quorvel/revertward/target_filter.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/recognise.h"
#include "quorvel/revertward/texts.h"

namespace quorvel::revertward {

namespace payload_read {

using json::Event;

// Keys and tool names are held up to this many bytes as written: the
// longest name the hook reads ("notebook_path") with every character
// written as a \u escape, and its quotes. A longer one is none of them.
constexpr std::size_t kNameCap = 13 * 6 + 2;

// The members of `tool_input` the verdict reads.
constexpr std::string_view kInputKeys[] = {"file_path", "path", "notebook_path", "command"};
constexpr std::size_t kCommand = 3;
constexpr std::size_t kNoKey = std::size(kInputKeys);

struct Member {
  enum class Kind : unsigned char { Absent, Text, TooLong, Other } kind = Kind::Absent;
  std::string text;
};

// The members of one `tool_input` object kept so far.
struct Input {
  std::array<Member, kNoKey> members;
  std::array<std::size_t, kNoKey> written{};  // each text's bytes as written, with its quotes
  // Bytes of their texts as written, with their quotes: one count for the
  // cap and the total, so that within the limit every order of the members
  // keeps them all. Past it the order decides: the members met first are
  // kept, and the first that no longer fits is the one refused.
  std::size_t held = 0;
};

std::size_t input_key(json::EventReader& in) {
  if (in.too_long()) return kNoKey;
  const std::string_view key = in.text();
  for (std::size_t k = 0; k < kNoKey; ++k) {
    if (key == kInputKeys[k]) return k;
  }
  return kNoKey;
}

// The members of a `tool_input` object, from just after its opening. A
// repeated key replaces the earlier value, whose text is let go first;
// a text is kept only while all the texts kept stay within `limit`.
void read_input(json::EventReader& in, Input& input, std::size_t limit) {
  for (Event e = in.next_capped(kNameCap); e != Event::EndObject; e = in.next_capped(kNameCap)) {
    const std::size_t k = input_key(in);
    if (k == kNoKey) {
      in.skip_value();
      continue;
    }
    Member& m = input.members[k];
    input.held -= input.written[k];
    input.written[k] = 0;
    m = Member();
    // The cap counts the text as written, quotes included, as the total
    // does: every payload within the limit keeps all its texts.
    e = in.next_capped(limit - input.held);
    if (e == Event::String && in.too_long()) {
      m.kind = Member::Kind::TooLong;
    } else if (e == Event::String) {
      m.kind = Member::Kind::Text;
      in.text_to(m.text);
      input.written[k] = in.written_size() + 2;
      input.held += input.written[k];
    } else {
      m.kind = Member::Kind::Other;
      if (e == Event::BeginObject || e == Event::BeginArray) in.skip_container();
    }
  }
}

}  // namespace payload_read

std::optional<json::Value> read_call(json::EventReader& in, std::size_t limit) {
  using namespace payload_read;
  in.set_lone_surrogates(document_options().lone_surrogates);
  try {
    if (in.next_unheld() != Event::BeginObject) return std::nullopt;
    std::optional<json::Value> tool;
    enum class InputKind : unsigned char { Absent, Object, Other } input_kind = InputKind::Absent;
    Input input;
    for (Event e = in.next_capped(kNameCap); e != Event::EndObject; e = in.next_capped(kNameCap)) {
      const std::string_view key = in.too_long() ? std::string_view() : in.text();
      if (key == "tool_name") {
        e = in.next_capped(kNameCap);
        // Only a text names a tool; any other value, or a text too long
        // for a name, grades the call as neither.
        tool = e == Event::String && !in.too_long() ? json::Value(std::string(in.text())) : json::Value();
        if (e == Event::BeginObject || e == Event::BeginArray) in.skip_container();
      } else if (key == "tool_input") {
        input = Input();  // the last one counts
        e = in.next_unheld();
        if (e == Event::BeginObject) {
          input_kind = InputKind::Object;
          read_input(in, input, limit);
        } else {
          // Any other value lets the call through: an empty one stands for
          // an empty object, which names no path and no command, and
          // another one cannot be weighed. Either way its value is not
          // needed.
          input_kind = InputKind::Other;
          if (e == Event::BeginArray) in.skip_container();
        }
      } else {
        in.skip_value();
      }
    }
    if (in.next_unheld() != Event::End) return std::nullopt;  // not reached: next throws first
    const bool bash = tool && tool->is_string() && tool->as_string() == BASH_TOOL;
    json::Object call;
    if (tool) call.set("tool_name", std::move(*tool));
    if (input_kind == InputKind::Other) call.set("tool_input", json::Value(true));
    if (input_kind == InputKind::Object) {
      json::Object kept;
      for (std::size_t k = 0; k < kNoKey; ++k) {
        Member& m = input.members[k];
        switch (m.kind) {
          case Member::Kind::Absent: break;
          case Member::Kind::Text: kept.set(std::string(kInputKeys[k]), json::Value(std::move(m.text))); break;
          case Member::Kind::Other: kept.set(std::string(kInputKeys[k]), json::Value()); break;
          case Member::Kind::TooLong:
            // A path past the limit, or the command of a shell call, is
            // not weighed; another tool's command is not read.
            if (k != kCommand || bash) return std::nullopt;
            break;
        }
      }
      call.set("tool_input", json::Value(std::move(kept)));
    }
    return json::Value(std::move(call));
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

std::optional<json::Value> read_call_fd(int fd, std::size_t limit) {
  json::EventReader in(fd, "standard input");
  return read_call(in, limit);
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
  try {
    json::Value v = json::parse(bytes, document_options());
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
  return score_log(events, now, filter);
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
  show_in_place(m);  // the log's names as written, which may hold lone surrogates
  return m;
}

}  // namespace

int hook_main(const HookIo& io) noexcept {
  try {
    if (switched_off(io.fer_revertward)) return kAllow;  // before standard input is read
    const std::optional<json::Value> call = io.read_call();
    if (!call) return kAllow;
    HookContext ctx;
    ctx.fer_data_dir = io.fer_data_dir;
    ctx.home = io.home;
    ctx.now = io.now;
    const Verdict v = weigh_call(*call, ctx);
    if (v.status != kAllow) io.write_stdout(v.message);  // once, after the verdict
    return v.status;
  } catch (...) {
    return kAllow;
  }
}

Verdict run_hook(std::string_view payload, const HookContext& ctx) {
  std::optional<json::Value> call;
  if (ctx.payload_reading == PayloadReading::Document) {
    call = parse_object(payload);
  } else {
    json::EventReader in(payload);
    call = read_call(in, ctx.payload_limit);
  }
  if (!call) return {};
  return weigh_call(*call, ctx);
}

Verdict weigh_call(const json::Value& call, const HookContext& ctx) {
  static const json::Value no_tool = std::string();
  const json::Value* tool = call.get("tool_name");
  if (tool == nullptr) tool = &no_tool;
  json::Object empty_input;
  const json::Object* tool_input = &empty_input;
  if (const json::Value* v = call.get("tool_input"); v != nullptr && !is_empty_value(*v)) {
    if (!v->is_object()) return {};
    tool_input = &v->as_object();
  }

  const Grading grading = grade_call(*tool, *tool_input);
  if (grading.grade == Grade::Neither) return {};
  const bool hard = grading.grade == Grade::Hard;
  TargetList targets = list_targets(*tool, *tool_input, ctx.target_copies);
  // Without FER_DATA_DIR, a target that names no file (a NUL, a lone
  // surrogate that escapes no byte) is what the system would find absent:
  // neither at risk nor a way to the log. It is passed over, and the call
  // weighed on its other targets; it must not end the search for them. With
  // FER_DATA_DIR it is weighed as its text, which a key may spell.
  // One look over all the texts at once tells most calls there is none
  // (texts that meet can only seem to hold one, which costs the pass below).
  if ((ctx.fer_data_dir == nullptr || *ctx.fer_data_dir == '\0') && names_no_file(targets.texts)) {
    targets.keep_if([](std::string_view t) { return !names_no_file(t); });
  }
  // With no targets nothing can be at risk, a hard call or not: every road
  // from here would allow it silently, so the log is not read for it.
  if (targets.empty()) return {};

  try {
    // Each distinct target resolved once, for the data-directory search, the
    // log's filter and the ranking; the texts are not needed after that.
    const NormalTargets normal = normal_targets(std::move(targets), ctx.home);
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
  } catch (const paths::WorkExhausted&) {
    // The walks the call's tree left to resolution spent their allowance:
    // a tree built to make each of them walk its links again. The call is
    // let through, like any other input the hook cannot weigh.
    return {};
  }
}

}  // namespace quorvel::revertward
