// The per-file steps shared by the in-memory scan and the streaming SQLite
// scan: size test and read, id, extension, hash, reuse or fresh node,
// relations and symbols.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::scanweave::detail {

// Previous nodes still being read on another thread, for the workers. Two
// forms: a future of the whole set, used once it is ready (the files begun
// before are matched at the scan's end); or a graph file read on a thread
// the feed starts, each file node published as the reader meets it, for
// which a worker waits while the reader has not yet gone a little past its
// file's place in the walk (see rescan).
class PriorFeed {
 public:
  explicit PriorFeed(std::future<PreviousNodes> previous);
  explicit PriorFeed(const std::filesystem::path& graph_file);
  ~PriorFeed();
  PriorFeed(const PriorFeed&) = delete;
  PriorFeed& operator=(const PriorFeed&) = delete;

  // What a worker learnt about its file.
  struct Match {
    // The file was matched against a stored node or its absence: nothing is
    // left to match at the scan's end (unless `offset` turns out stale).
    bool decided = false;
    // The stored node that decided, by where it begins in the file; nothing
    // when the file has no stored node.
    std::optional<std::size_t> offset;
    std::optional<Node> node;  // the node reused for the file
  };
  // Matches the file at place `index` of the walk (see reuse_file_node for
  // the other arguments), reading a stored node back through `room`. May
  // wait for the reader. Any thread. A stored node that is no longer what
  // was chosen when read back (see PreviousNodes::stored) reuses nothing.
  Match match(std::size_t index, const std::string& file_id, const std::string& ext, std::int64_t size,
              std::string_view fresh_content, const std::string& hash, std::string& room);
  // The nodes, waiting for them, taken out of the feed: for the end of a
  // scan, once no worker matches. Rethrows what reading them threw.
  PreviousNodes wait();

  // For the reader: the file it reads, opened.
  void opened(std::shared_ptr<const files::UniqueFd> fd);
  // For the reader: the file node `id` met, the last one counting.
  void publish(const std::string& id, const PreviousNodes::Entry& entry);
  // For the reader, once the whole file is read: the nodes it published,
  // which are the file's nodes (kept once, not once here and once there).
  std::unordered_map<std::string, PreviousNodes::Entry> take_published();
  // For the reader: the nodes met so far no longer count (a repeated
  // "nodes" member begins).
  void clear();
  // For the reader: the file will give no nodes at all.
  void abandon();

 private:
  // How many file nodes past a file's own place in the walk the reader
  // reads before a worker stops waiting for that file's node: room for
  // files deleted since the earlier scan, whose nodes come in between.
  static constexpr std::size_t kReadAhead = 64;

  const PreviousNodes* ready();  // the whole set once it is there, never blocking
  void finish(PreviousNodes nodes, std::exception_ptr error);
  Match match_entry(const PreviousNodes::Entry& entry, int fd, const std::string& file_id,
                    const std::string& ext, std::int64_t size, std::string_view fresh_content,
                    const std::string& hash, std::string& room) const;

  std::filesystem::path path_;  // the second form's graph file
  std::atomic<bool> cancelled_{false};  // the scan ended first: the reader stops
  std::mutex mutex_;
  std::condition_variable changed_;
  std::future<PreviousNodes> future_;  // the first form
  std::thread reader_;                 // the second
  // The second form while the reader runs: what it has published.
  std::unordered_map<std::string, PreviousNodes::Entry> published_;
  std::shared_ptr<const files::UniqueFd> fd_;
  std::size_t file_nodes_read_ = 0;
  bool abandoned_ = false;
  unsigned waiting_ = 0;
  // Either form once complete.
  bool done_ = false;
  PreviousNodes nodes_;
  std::exception_ptr error_;
  std::atomic<const PreviousNodes*> ready_{nullptr};
};

// What one worker thread keeps from file to file: only that thread touches it.
struct WorkerState {
  PriorFeed* prior = nullptr;  // consulted per file once ready; may be null
  std::filesystem::path root_resolved;
  // File bytes, reused from file to file, and once a file's text is made
  // from them, the room its previous node is read back into: one buffer
  // per worker, not two that each grow to the largest thing they held.
  std::string read_buffer;
  std::string dir;                     // directory of the previous file, as walked
  std::filesystem::path dir_resolved;  // and resolved
};

// The results of one file that do not depend on any other file, so files
// can be worked on in parallel: its id, its nodes (the fresh file node, then
// its symbol nodes) and its relation edges followed by its symbol nodes'
// "contains" edges. Each list has its exact size: a graph takes them over
// as they are.
struct ScannedFile {
  bool read = false;  // false: skipped (oversized, unreadable, not a regular file)
  // The worker has matched the file against the previous nodes: `nodes[0]`
  // is the reused node when one matched, and nothing is left to match
  // unless the stored node that decided (`prior_offset`) turns out not to
  // be the one the previous graph finally gives.
  bool prior_checked = false;
  bool prior_reused = false;
  std::optional<std::size_t> prior_offset;
  std::string file_id;
  std::string ext;
  std::string hash;
  std::int64_t size = 0;
  std::vector<Node> nodes;       // when read: the file node first, then the symbol nodes
  std::vector<Edge> relations;  // then the "contains" edges
  bool foreign_edges = false;   // an edge leaves another node than `file_id`
};

// Works out `path`, the file at place `index` of the walk, alone. Throws
// what the per-file services throw.
ScannedFile scan_file_alone(const std::filesystem::path& path, WorkerState& worker, std::size_t index = 0);

// What the files of a scan share, used in walk order on one thread.
struct OrderedState {
  PriorNodes* prior = nullptr;           // nullptr: nothing to reuse
  std::unordered_set<std::string> seen;  // file ids already produced
};

// Test hook: when set, called each time a stored node is about to be read
// back from the previous graph file (from any worker), so a test can rewrite
// the file between the choice of a node and its read-back.
void set_read_back_hook_for_testing(std::function<void()> hook);

// The file nodes of the graph file at `path` (see previous_file_nodes),
// each one handed to `feed` too as it is met, when there is a feed.
PreviousNodes read_previous_file_nodes(const std::filesystem::path& path, PriorFeed* feed);

// Decides, in walk order, whether a scanned file goes into the graph: false
// when it was skipped or its id was produced before. When kept and not
// matched by its worker, `file.nodes[0]` becomes the node reused from
// `state.prior` if its hash matches and the entry is usable.
bool accept_file(ScannedFile& file, OrderedState& state);

// Appends a scanned file's nodes and edges in walk order: the file node
// (unless the worker matched it already, reused from `state.prior` when its
// hash matches and the entry is usable), its relation edges, then its symbol nodes and "contains" edges.
// Returns false, appending nothing, when the file was skipped or its id was
// produced before. `symbols` receives the number of symbol nodes appended.
bool commit_file(ScannedFile&& file, OrderedState& state, std::vector<Node>& nodes,
                 std::vector<Edge>& edges, std::size_t& symbols);

// Scans `files` on `threads` workers and commits them in order through
// `commit(ScannedFile&&)`, on the calling thread. With `prior`, the workers
// match each file they start once it is ready.
void scan_files(const std::vector<std::filesystem::path>& files,
                const std::filesystem::path& root_resolved,
                const std::function<void(ScannedFile&&)>& commit, PriorFeed* prior, unsigned threads);

// Walks `root` and scans its files as the walk finds them, committing them
// in walk order like scan_files. On more than one worker the walk runs on a
// thread of its own, so the workers start on the first directory's files
// instead of waiting for the whole tree to be listed. A failure of the walk
// is thrown in preference to a failure of a file it found.
void scan_tree(const std::filesystem::path& root, const std::function<void(ScannedFile&&)>& commit,
               PriorFeed* prior, unsigned threads);

// Writes items [0, n) at the current position of `w`, which is `depth`
// containers deep with a map innermost when `object` (see the memory
// writer of json::StreamWriter): `format(i, writer)` writes item i, runs of
// items are formatted on `workers` threads and written in order, so the
// text is the same as formatting every item on `w`. The graph file is tens
// of MB of escaped text, too much for one thread. `guess(i)` is about the
// length of item i's text: runs are cut at about 256 KB, so that a hand-over
// between threads costs little next to the run, and the runs in flight hold
// a bounded amount of text.
template <class Guess, class Format>
void stream_runs(json::StreamWriter& w, json::Style style, std::size_t depth, bool object, std::size_t n,
                 unsigned workers, Guess guess, Format format) {
  const unsigned threads = workers;
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) format(i, w);
    return;
  }
  constexpr std::size_t kRunBytes = std::size_t(64) << 10;
  std::vector<std::size_t> starts;  // run r covers [starts[r], starts[r + 1])
  std::vector<std::size_t> guessed;  // and its text is about guessed[r] bytes
  std::size_t bytes = kRunBytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes >= kRunBytes) {
      if (!starts.empty()) guessed.push_back(bytes);
      starts.push_back(i);
      bytes = 0;
    }
    bytes += guess(i);
  }
  guessed.push_back(bytes);
  starts.push_back(n);
  // A written run's text is handed back for a later run: the few runs in
  // flight then live in the same memory throughout. A fresh string per run,
  // grown by doubling, faulted in new pages all along, and a page fault
  // costs tens of microseconds on a virtual machine (more than formatting
  // the text; graph file of the Python tree on 8 workers).
  std::mutex rooms_mutex;
  std::vector<std::string> rooms;
  parallel::ordered_map<std::string>(
      starts.size() - 1, threads,
      [&](std::size_t run, unsigned) {
        std::string room;
        {
          std::lock_guard lock(rooms_mutex);
          if (!rooms.empty()) {
            room = std::move(rooms.back());
            rooms.pop_back();
          }
        }
        room.reserve(guessed[run] + guessed[run] / 4);
        json::StreamWriter part(style, depth, object, run == 0, std::move(room));
        for (std::size_t i = starts[run]; i < starts[run + 1]; ++i) format(i, part);
        return part.take_text();
      },
      [&](std::size_t, std::string&& text) {
        w.raw_items(text);
        std::lock_guard lock(rooms_mutex);
        rooms.push_back(std::move(text));
      },
      // As many runs in flight as workers: twice as many held 2 MB more at
      // the peak of a scan of the Go tree (index and graph written at
      // once), at the same wall time.
      std::size_t(threads));
}

}  // namespace quorvel::scanweave::detail
