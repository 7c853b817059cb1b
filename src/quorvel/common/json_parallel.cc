// The document cut into runs: the file is split at fixed offsets, each run
// reaching from the first element start at or after its offset to the
// first one at or after the next (a line feed never stands inside a JSON
// string, so "\n    {" is a cut between values or a fault). Workers read
// their run with pread, check its UTF-8 and parse its elements; the calling
// thread reads the document's map around the runs and checks that each run
// begins exactly where the text before it left off inside the same list, so
// the runs together are the one parse the sequential reader would make.
// A run reads its own part of the file and at most a reach beyond it: a
// part with no element start holds nothing for its run, and a last element
// (or the document's head) that does not end within the reach gives up.
// So a document not laid out for cuts (one line) costs a few runs' reads,
// never a read to the end of the file per run.
#include "quorvel/common/json_parallel.h"

#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "quorvel/common/files.h"
#include "quorvel/common/json_bytes_internal.h"
#include "quorvel/common/json_internal.h"
#include "quorvel/common/json_parallel_internal.h"
#include "quorvel/common/parallel.h"

namespace quorvel::json {

DeferredTexts DeferredTexts::adopt(int fd, std::filesystem::path path, std::vector<ParseOptions::Span> spans) {
  DeferredTexts t;
  t.fd_ = fd;
  t.path_ = std::move(path);
  t.spans_ = std::move(spans);
  return t;
}

// A namespace of its own: the reader's helpers have the same names in a
// unity batch.
namespace in_runs {
namespace {

using Span = ParseOptions::Span;

// Where an element of a top-level list begins in a document indented by 2.
constexpr std::string_view kCut = "\n    {";
constexpr std::size_t kBefore = kCut.size() - 1;  // bytes of the cut before the '{'
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kMoreStep = std::size_t(64) << 10;
// How far past its own part of the file a run reads at least, looking for
// the end of its last element: far beyond the largest node this system
// stores (a content of 24,000 characters, under 300 KB even escaped).
constexpr std::size_t kMinReach = std::size_t(1) << 20;
constexpr std::size_t kNone = std::string_view::npos;

// The document does not split as expected, or holds a fault.
struct GiveUp {};

using detail::is_ws;

std::atomic<std::size_t> bytes_read{0};

// Up to `n` bytes at `offset` into `out`; fewer only at the end of the file.
std::size_t read_at(int fd, char* out, std::size_t n, std::size_t offset) {
  const std::ptrdiff_t got = files::read_up_to_at(fd, out, n, offset);
  if (got < 0) throw GiveUp{};
  bytes_read.fetch_add(std::size_t(got), std::memory_order_relaxed);
  return std::size_t(got);
}

// The end of the string literal whose opening quote is at text[i]: the
// position just past its closing quote, or npos when the text ends first.
std::size_t literal_end(std::string_view text, std::size_t i) {
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == '"') {
      return j + 1;
    }
  }
  return std::string_view::npos;
}

// A worker's read buffer, room for the longest read a run may make. A
// large one is address space mapped once, its pages taken as reads fill
// them and all handed back at the end: taken from the heap on the workers,
// the buffers stayed resident under the rest of the load (their arenas
// keep freed memory), and each run zero-filled its part before reading it.
// A small one comes from the heap, where it stays warm for the next read
// (fresh pages for every read of a small file cost more than the read). As
// in a std::string, a zero byte follows the contents.
class RunBuffer {
 public:
  explicit RunBuffer(std::size_t capacity) : cap_(capacity) {
    if (cap_ < kMapFrom) {
      heap_ = std::make_unique<char[]>(cap_ + 1);
      data_ = heap_.get();
      return;
    }
    void* p = ::mmap(nullptr, cap_ + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
  }
  RunBuffer(const RunBuffer&) = delete;
  RunBuffer& operator=(const RunBuffer&) = delete;
  ~RunBuffer() {
    if (!heap_) ::munmap(data_, cap_ + 1);
  }

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // Within the capacity the plan gives every run; more is a fault here.
  void resize(std::size_t n) {
    if (n > cap_) throw GiveUp{};
    size_ = n;
    data_[n] = '\0';
  }

 private:
  static constexpr std::size_t kMapFrom = std::size_t(1) << 20;
  std::unique_ptr<char[]> heap_;
  char* data_ = nullptr;
  std::size_t cap_;
  std::size_t size_ = 0;
};

// Moves the placeholders of a run's own deferred list to the document's.
void rebase_placeholders(Value& v, std::size_t base) {
  switch (v.kind()) {
    case Kind::String:
      if (const std::optional<std::size_t> i = deferred_index(v.as_string())) {
        const std::uint64_t moved = *i + base;
        std::memcpy(v.as_string().data() + 1, &moved, sizeof moved);
      }
      return;
    case Kind::Array:
      for (Value& item : v.as_array()) rebase_placeholders(item, base);
      return;
    case Kind::Object:
      for (auto& item : v.as_object()) rebase_placeholders(item.second, base);
      return;
    default:
      return;
  }
}

// One run as a worker leaves it.
struct Run {
  bool ok = true;
  bool empty = false;          // no element begins in this run's part of the file
  std::size_t start = 0;       // file offset of its first element
  std::size_t end = 0;         // file offset of the next run's first element, or the size
  std::string head;            // run 0: the text before `start`
  std::string guess;           // the list its elements are filtered for
  std::vector<Value> elements;
  std::vector<Span> spans;
  std::vector<Span> deferred;  // numbered from 0 in its placeholders
  bool closed = false;         // its list ends inside it, at `stop`
  std::size_t stop = 0;
  std::string tail;            // when closed: the text from `stop` to `end`
};

struct Plan {
  int fd;
  std::size_t size;
  std::size_t run_bytes;
  std::size_t runs;
  std::size_t reach;  // how far past its part a run may read
  const RunsOptions* opts;
};

// The first element start at or after file offset `at` and before `limit`,
// searching `buf` (which holds the file from `buf_at`) and reading on, as
// far as `limit`, as needed; kNone when there is none. The file then ends
// before `limit` exactly when `buf` does.
std::size_t next_cut(const Plan& plan, RunBuffer& buf, std::size_t buf_at, std::size_t at, std::size_t limit) {
  std::size_t from = at >= buf_at + kBefore ? at - kBefore - buf_at : 0;
  const std::size_t want = std::min(limit, plan.size);
  for (;;) {
    const std::size_t hit = buf.view().find(kCut, from);
    if (hit != std::string_view::npos) return buf_at + hit + kBefore < limit ? buf_at + hit + kBefore : kNone;
    const std::size_t held = buf.size();
    if (buf_at + held >= want) return kNone;
    const std::size_t step = std::min(kMoreStep, want - (buf_at + held));
    buf.resize(held + step);
    buf.resize(held + read_at(plan.fd, buf.data() + held, step, buf_at + held));
    if (buf.size() == held) return kNone;  // cut short since
    from = held >= kBefore ? held - kBefore : 0;
  }
}

ParseOptions options_for(const RunsOptions& opts, const std::string& top_key, std::vector<Span>* deferred) {
  ParseOptions po;
  po.defer_key = opts.defer_key;
  po.deferred = opts.defer_key.empty() ? nullptr : deferred;
  if (opts.keep_member) {
    po.keep_member = [&opts, top_key](int depth, std::string_view key) {
      return opts.keep_member(top_key, depth, key);
    };
  }
  return po;
}

// Run `k` read, checked and parsed (on a worker). `buf` is the worker's.
Run read_run(const Plan& plan, std::size_t k, RunBuffer& buf) {
  Run r;
  try {
    const std::size_t lo = k * plan.run_bytes;
    const std::size_t hi = std::min(plan.size, lo + plan.run_bytes);
    const std::size_t buf_at = lo >= kBefore ? lo - kBefore : 0;
    buf.resize(hi - buf_at);
    buf.resize(read_at(plan.fd, buf.data(), hi - buf_at, buf_at));
    // Run 0 holds the document's head, which must end within the reach; a
    // later run whose part holds no element start has nothing to read.
    const std::size_t start = next_cut(plan, buf, buf_at, lo, k == 0 ? hi + plan.reach : hi);
    if (start == kNone) {
      if (k == 0) throw GiveUp{};
      r.empty = true;
      return r;
    }
    // The last run ends with the file, and so does a run after whose part
    // the file ends without an element start (one cut short since ends
    // early, and then fails to finish the document).
    if (k + 1 == plan.runs) {
      r.end = buf_at + buf.size();
    } else {
      r.end = next_cut(plan, buf, buf_at, hi, hi + plan.reach);
      if (r.end == kNone) {
        if (buf_at + buf.size() >= hi + plan.reach) throw GiveUp{};  // its last element reaches too far
        r.end = buf_at + buf.size();
      }
    }
    r.empty = start >= r.end;
    r.start = r.empty ? r.end : start;
    const std::size_t checked_from = k == 0 ? 0 : r.start;
    if (!simdjson::validate_utf8(buf.data() + (checked_from - buf_at), r.end - checked_from)) {
      r.ok = false;
      return r;
    }
    if (k == 0) r.head.assign(buf.data(), r.start);
    if (r.empty) return r;
    const std::string_view text(buf.data() + (r.start - buf_at), r.end - r.start);
    // The first key of the first element, taken raw: only a guess.
    std::size_t i = 1;
    while (i < text.size() && is_ws(text[i])) ++i;
    if (i < text.size() && text[i] == '"' && plan.opts->guess_list) {
      const std::size_t e = literal_end(text, i);
      if (e != std::string_view::npos) r.guess = plan.opts->guess_list(text.substr(i + 1, e - i - 2));
    }
    const ParseOptions po = options_for(*plan.opts, r.guess, &r.deferred);
    const detail::RunEnd end =
        detail::parse_element_run(text, r.start, po, 2, [&](Value&& v, Span span) {
          r.elements.push_back(std::move(v));
          r.spans.push_back(span);
        });
    r.closed = end.closed;
    r.stop = r.start + end.at;
    if (r.closed) r.tail.assign(text.substr(end.at));
  } catch (const GiveUp&) {
    r.ok = false;
  } catch (const ParseError&) {
    r.ok = false;
  }
  return r;
}

// The document's map around the runs, read piece by piece in order on the
// calling thread: the text before the first run and the text after each
// list that ends inside a run. Each piece must end inside a list (where the
// next run takes over) or with the document.
class Skeleton {
 public:
  explicit Skeleton(const RunsOptions& opts) : opts_(opts) {}

  bool in_list() const { return state_ == State::InList; }
  bool done() const { return state_ == State::Done; }
  const std::string& list_key() const { return list_; }
  void close_list() {
    if (state_ != State::InList) throw GiveUp{};
    state_ = State::AfterValue;
  }

  // Reads `text`, which lies at file offset `offset`, on from where the
  // pieces before it left off.
  void feed(std::string_view text, std::size_t offset) {
    std::size_t i = 0;
    const auto ws = [&] {
      while (i < text.size() && is_ws(text[i])) ++i;
    };
    for (;;) {
      switch (state_) {
        case State::Before:
          if (offset == 0 && opts_.skip_bom && text.substr(0, 3) == kBom) i = 3;
          ws();
          if (i == text.size() || text[i] != '{') throw GiveUp{};
          ++i;
          ws();
          if (i < text.size() && text[i] == '}') {
            ++i;
            state_ = State::Done;
          } else {
            state_ = State::Key;
          }
          break;
        case State::Key:
          ws();
          member(text, offset, i);
          break;
        case State::AfterValue:
          ws();
          if (i == text.size()) throw GiveUp{};
          if (text[i] == ',') {
            state_ = State::Key;
          } else if (text[i] == '}') {
            state_ = State::Done;
          } else {
            throw GiveUp{};
          }
          ++i;
          break;
        case State::InList:
          if (i != text.size()) throw GiveUp{};
          return;
        case State::Done:
          ws();
          if (i != text.size()) throw GiveUp{};
          return;
      }
    }
  }

  Value finish() {
    Object o;
    o.reserve(items_.size());
    for (auto& [key, value] : items_) o.set(std::move(key), std::move(value));
    return Value(std::move(o));
  }

 private:
  enum class State { Before, Key, AfterValue, InList, Done };

  // A member at text[i] (its key's opening quote), read through its value
  // or into its list.
  void member(std::string_view text, std::size_t offset, std::size_t& i) {
    if (i == text.size() || text[i] != '"') throw GiveUp{};
    const std::size_t key_end = literal_end(text, i);
    if (key_end == std::string_view::npos) throw GiveUp{};
    Value key_value = parse(text.substr(i, key_end - i));
    std::string key = std::move(key_value.as_string());
    i = key_end;
    while (i < text.size() && is_ws(text[i])) ++i;
    if (i == text.size() || text[i] != ':') throw GiveUp{};
    ++i;
    while (i < text.size() && is_ws(text[i])) ++i;
    if (i == text.size()) throw GiveUp{};
    state_ = State::AfterValue;
    if (text[i] == '[' && opts_.element_sink) {
      opts_.element_sink(key, nullptr, {});
      items_.emplace_back(key, Value(Array()));
      ++i;
      while (i < text.size() && is_ws(text[i])) ++i;
      if (i < text.size() && text[i] == ']') {
        ++i;
        return;
      }
      if (i < text.size()) {
        // Elements that no cut separates: read here.
        const ParseOptions po = options_for(opts_, key, opts_.deferred);
        const detail::RunEnd end = detail::parse_element_run(
            text.substr(i), offset + i, po, 2,
            [&](Value&& v, Span span) { opts_.element_sink(key, &v, span); });
        i += end.at;
        if (end.closed) return;
      }
      list_ = std::move(key);
      state_ = State::InList;
      return;
    }
    Value v;
    if (text[i] == '"' && !opts_.defer_key.empty() && key == opts_.defer_key) {
      // A deferred member: checked, noted and replaced by its placeholder.
      const std::size_t e = literal_end(text, i);
      if (e == std::string_view::npos) throw GiveUp{};
      parse(text.substr(i, e - i));
      const std::uint64_t index = opts_.deferred->size();
      opts_.deferred->push_back({offset + i, e - i});
      std::string placeholder(1 + sizeof index, '\xFF');
      std::memcpy(placeholder.data() + 1, &index, sizeof index);
      v = Value(std::move(placeholder));
      i = e;
    } else {
      ParseOptions po = options_for(opts_, key, opts_.deferred);
      po.keep_member = nullptr;  // the filter is for list elements only
      std::size_t end = 0;
      v = detail::parse_value_prefix(text.substr(i), offset + i, po, 1, end);
      i += end;
    }
    items_.emplace_back(std::move(key), std::move(v));
  }

  const RunsOptions& opts_;
  State state_ = State::Before;
  std::string list_;
  std::vector<Object::Item> items_;
};

// A run whose worker filtered it for another list, parsed again here.
void reparse_run(const Plan& plan, const Run& r, const std::string& key) {
  std::string text(r.end - r.start, '\0');
  if (read_at(plan.fd, text.data(), text.size(), r.start) != text.size()) throw GiveUp{};
  const RunsOptions& opts = *plan.opts;
  const ParseOptions po = options_for(opts, key, opts.deferred);
  const detail::RunEnd end = detail::parse_element_run(
      text, r.start, po, 2, [&](Value&& v, Span span) { opts.element_sink(key, &v, span); });
  // The same text parses to the same end whatever is kept.
  if (end.closed != r.closed || r.start + end.at != r.stop) throw GiveUp{};
}

std::size_t choose_run_bytes(std::size_t size, unsigned workers) {
  constexpr std::size_t kMin = std::size_t(256) << 10, kMax = std::size_t(8) << 20;
  return std::clamp<std::size_t>(size / (std::size_t(workers) * 16), kMin, kMax);
}

std::optional<Value> parse_all(int fd, const RunsOptions& opts) {
  if (!opts.element_sink) return std::nullopt;
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size <= 0) return std::nullopt;
  const unsigned workers = std::max(1u, opts.workers);
  Plan plan{fd, std::size_t(before.st_size), 0, 0, 0, &opts};
  plan.run_bytes = std::max<std::size_t>(opts.run_bytes ? opts.run_bytes : choose_run_bytes(plan.size, workers),
                                         kCut.size());
  plan.runs = (plan.size + plan.run_bytes - 1) / plan.run_bytes;
  plan.reach = std::max(plan.run_bytes, kMinReach);
  const std::size_t deferred_before = opts.deferred != nullptr ? opts.deferred->size() : 0;
  if (!opts.defer_key.empty() && opts.deferred == nullptr) return std::nullopt;

  Skeleton skeleton(opts);
  std::size_t expected = 0;  // where the next run must begin
  // The longest read: a run's part, the cut's bytes before it and the
  // reach, or the whole file.
  const std::size_t longest = std::min(plan.run_bytes + kBefore + plan.reach, plan.size);
  std::vector<std::unique_ptr<RunBuffer>> bufs;
  for (unsigned w = 0; w < std::min<std::size_t>(workers, plan.runs); ++w) {
    bufs.push_back(std::make_unique<RunBuffer>(longest));
  }
  try {
    parallel::ordered_map<Run>(
        plan.runs, workers, [&](std::size_t k, unsigned w) { return read_run(plan, k, *bufs[w]); },
        [&](std::size_t k, Run&& r) {
          if (!r.ok) throw GiveUp{};
          if (k == 0) {
            skeleton.feed(r.head, 0);
            expected = r.start;
          }
          if (r.empty) return;
          if (r.start != expected || !skeleton.in_list()) throw GiveUp{};
          const std::string& key = skeleton.list_key();
          if (r.guess != key) {
            reparse_run(plan, r, key);
          } else {
            const std::size_t base = opts.deferred != nullptr ? opts.deferred->size() : 0;
            if (!r.deferred.empty()) {
              for (Value& v : r.elements) rebase_placeholders(v, base);
            }
            if (opts.run_sink) {
              opts.run_sink(key, r.elements, r.spans);
            } else {
              for (std::size_t i = 0; i < r.elements.size(); ++i) opts.element_sink(key, &r.elements[i], r.spans[i]);
            }
            if (opts.deferred != nullptr) opts.deferred->insert(opts.deferred->end(), r.deferred.begin(), r.deferred.end());
          }
          if (r.closed) {
            skeleton.close_list();
            skeleton.feed(r.tail, r.stop);
          }
          expected = r.end;
        },
        std::size_t(2) * workers);
    if (!skeleton.done() || expected != plan.size) throw GiveUp{};
    // A file rewritten or cut while it was read may still have parsed.
    struct stat after {};
    if (::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
      throw GiveUp{};
    }
  } catch (const GiveUp&) {
    if (opts.deferred != nullptr) opts.deferred->resize(deferred_before);
    return std::nullopt;
  } catch (const ParseError&) {
    if (opts.deferred != nullptr) opts.deferred->resize(deferred_before);
    return std::nullopt;
  }
  return skeleton.finish();
}

}  // namespace
}  // namespace in_runs

std::optional<Value> parse_lists_in_runs(int fd, const RunsOptions& opts) { return in_runs::parse_all(fd, opts); }

namespace detail {

std::size_t bytes_read_in_runs() { return in_runs::bytes_read.load(std::memory_order_relaxed); }

}  // namespace detail

}  // namespace quorvel::json
