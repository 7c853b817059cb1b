// A document whose bulk is the lists under the members of its top-level
// map (a stored graph's "nodes" and "edges"), parsed on several threads.
// The lists are cut into runs of elements at line starts, where no string
// can be open, and each run is parsed on a worker; the rest of the document
// (its map, keys and small members) and every hand-over are done on the
// calling thread in document order, so the result is the same as one parse.
// Anything unexpected, a fault included, gives up instead: the caller then
// reads the file with the sequential reader, which names the fault.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"

namespace quorvel::json {

struct RunsOptions {
  // Drop one leading U+FEFF (as ParseOptions::skip_bom).
  bool skip_bom = false;
  // As ParseOptions::defer_key and ::deferred: the placeholders and spans
  // are exactly those one parse of the file gives.
  std::string_view defer_key;
  std::vector<ParseOptions::Span>* deferred = nullptr;
  // Whether a member of a map nested `depth` deep (1 would be the
  // top-level map, 3 is an element's own members) inside an element of the
  // list under the top-level member `list_key` is kept; members outside the
  // lists' elements are all kept. Called on the worker threads: it must be
  // safe to call concurrently and answer the same every time. Unset keeps
  // everything.
  std::function<bool(std::string_view list_key, int depth, std::string_view key)> keep_member;
  // The top-level key a run of elements most likely belongs to, from the
  // first key of its first element. A worker filters its run for that list;
  // a wrong guess costs a second parse of the run on the calling thread.
  std::function<std::string(std::string_view first_key)> guess_list;
  // On the calling thread, in document order, as ParseOptions::element_sink
  // with ::element_spans: (key, nullptr, {}) where the list under the
  // top-level member `key` begins, then (key, &element, span) for each of
  // its elements (the sink may take it). The member keeps an empty list.
  std::function<void(std::string_view key, Value* element, ParseOptions::Span span)> element_sink;
  // When set, the elements a worker parsed are handed on a run at a time,
  // in the same order (the sink may take them): moving many at once costs
  // the calling thread far less than one call each. element_sink still
  // begins each list and takes the elements read on the calling thread.
  std::function<void(std::string_view key, std::vector<Value>& elements, std::vector<ParseOptions::Span>& spans)>
      run_sink;
  // Threads to parse on (a program passes the worker count it was set to).
  unsigned workers = 1;
  // About how many bytes of the file a run holds; 0 chooses from the size
  // and the workers.
  std::size_t run_bytes = 0;
};

// Parses the regular file open at `fd` (read with pread; the descriptor's
// position is left alone) when it has the form that splits: elements of
// top-level lists that are maps, each beginning a line indented by four
// spaces, as a graph stored with an indent of 2 has them, the first within
// a run and a reach (the run's size, at least 1 MiB) of the file's start,
// and no run's last element going on more than a reach past the run's
// part of the file. nullopt, with nothing kept, when it has not (having
// read only a few runs more than the part that splits), when it holds any
// fault (invalid UTF-8 or JSON) or when it changed while it was read; the
// sink may have seen elements by then. Exceptions from the sink, the
// filter or the guess reach the caller; so does std::bad_alloc.
std::optional<Value> parse_lists_in_runs(int fd, const RunsOptions& opts);

}  // namespace quorvel::json
