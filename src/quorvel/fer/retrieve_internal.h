// The data structures behind retrieve(): a pool for the texts of non-text
// values, the sort-key columns, the lazily sorted prefix of a ranking and
// the table of node ids with the degrees and consumer marks the edges give
// them. Only retrieve.cc includes this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/fer/scoring.h"

namespace quorvel::fer::retrieve_internal {

using json::Value;

// Texts of non-text values, kept for the whole call so that maps and sets
// can key on views.
class TextPool {
 public:
  std::string_view text(const Value* v) {
    if (v == nullptr || v->is_null()) return {};
    if (v->is_string()) return v->as_string();
    std::string scratch;
    owned_.emplace_back(value_text(v, scratch));
    return owned_.back();
  }

 private:
  std::deque<std::string> owned_;
};

// Identity of a non-text raw value for the membership tests: numbers by
// value (1 and 1.0 meet), lists and maps by their JSON text; kinds are
// tagged so a number never meets text.
inline std::string raw_key(const Value& v) {
  std::string scratch;
  switch (v.kind()) {
    case json::Kind::Int:
      return "n" + std::to_string(v.as_int());
    case json::Kind::Float: {
      const double d = v.as_double();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        return "n" + std::to_string(static_cast<long long>(d));
      }
      return "n" + json::format_float(d);
    }
    case json::Kind::Bool:
      return v.as_bool() ? "btrue" : "bfalse";
    default:
      return "j" + std::string(value_text(&v, scratch));
  }
}

// One sort key column (node ids, edge "from" or edge "to"). Text compares
// code point by code point (bytewise on UTF-8). Ids are text in every graph
// the builders write; all-number columns compare by value; a column mixing
// kinds compares everything by its text form, so any graph sorts.
class KeyColumn {
 public:
  // Appends the key of the next scored entry (nullptr when absent); its
  // kind is noted while the value is at hand.
  void add(const Value* v) {
    raws_.push_back(v);
    all_text_ = all_text_ && (v == nullptr || v->is_null() || v->is_string());
    all_numbers_ = all_numbers_ && v != nullptr &&
                   (v->is_int() || (v->is_float() && !std::isnan(v->as_double())));
  }

  // Fixes the comparison once every key is in.
  void finish(TextPool& pool) {
    if (all_text_) {
      mode_ = Mode::Text;
    } else if (all_numbers_) {
      mode_ = Mode::Number;
    } else {
      mode_ = Mode::TextForm;
      texts_.reserve(raws_.size());
      for (const Value* v : raws_) texts_.push_back(pool.text(v));
    }
  }

  int compare(std::size_t a, std::size_t b) const {
    switch (mode_) {
      case Mode::Text:
        return sign(text(raws_[a]).compare(text(raws_[b])));
      case Mode::TextForm:
        return sign(texts_[a].compare(texts_[b]));
      case Mode::Number:
        break;
    }
    const Value& x = *raws_[a];
    const Value& y = *raws_[b];
    if (x.is_int() && y.is_int()) {
      return x.as_int() < y.as_int() ? -1 : (x.as_int() > y.as_int() ? 1 : 0);
    }
    const double dx = x.as_double(), dy = y.as_double();
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
  }

 private:
  enum class Mode { Text, Number, TextForm };
  static int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
  static std::string_view text(const Value* v) {
    return v == nullptr || v->is_null() ? std::string_view() : std::string_view(v->as_string());
  }
  std::vector<const Value*> raws_;
  std::vector<std::string_view> texts_;
  bool all_text_ = true, all_numbers_ = true;
  Mode mode_ = Mode::Text;
};

// A positively scored node or edge. `pos` is its place among the scored
// entries (graph order), which indexes the key columns and breaks ties, so
// the order is total and a partial sort agrees with a full stable sort.
struct Scored {
  long long score;
  std::uint32_t pos;
  std::uint32_t item;  // index into the graph's list
};

// Keeps a growing prefix of `v` in final order, sorting only as far as the
// walk over it needs (usually a few dozen of hundreds of thousands).
template <class Less>
class LazySorted {
 public:
  LazySorted(std::vector<Scored>& v, Less less) : v_(v), less_(less) {}
  // Makes v[0..i] final; i < v.size().
  void ensure(std::size_t i) {
    if (i < done_) return;
    const std::size_t want = std::min(v_.size(), std::max({i + 1, done_ * 2, std::size_t{64}}));
    std::partial_sort(v_.begin() + done_, v_.begin() + want, v_.end(), less_);
    done_ = want;
  }

 private:
  std::vector<Scored>& v_;
  Less less_;
  std::size_t done_ = 0;
};

// The graph's distinct node ids (as text), numbered in node order, with
// the degree and consumer marks the node pass reads. Only node ids are ever
// read afterwards, so edge ends that are no node id (most import targets)
// are not stored. The edge pass makes about a million lookups on a
// 50,000-file graph, and there a node-based map spends nearly all its time
// on cache misses (fer_bench): hence open addressing over 8-byte slots, a
// small bit filter that turns most non-ids away before the table is
// touched, and prefetching while the ids are inserted.
class IdTable {
 public:
  static constexpr std::uint32_t npos = 0xffffffffu;
  static constexpr std::uint8_t kButton = 1, kBadge = 2;

  static std::uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  explicit IdTable(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    filter_.assign(std::max<std::size_t>(cap / 8, 64), 0);  // ~8 bits per id
    filter_bits_ = filter_.size() * 64 - 1;
    keys_.reserve(expected);
  }

  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  // The number of `key` (whose hash is `h`), added when absent.
  std::uint32_t insert(std::string_view key, std::uint64_t h) {
    std::size_t i = h & mask_;
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      if (matches(slots_[i], h, key)) return number(slots_[i]);
    }
    const auto n = static_cast<std::uint32_t>(keys_.size());
    slots_[i] = (h >> 32 << 32) | (n + 1);
    const std::uint64_t f = filter_index(h);
    filter_[f >> 6] |= std::uint64_t{1} << (f & 63);
    keys_.push_back(key);
    degree.push_back(0);
    flags.push_back(0);
    return n;
  }

  // The number of `key`, or npos when it is no node id.
  std::uint32_t find(std::string_view key) const {
    const std::uint64_t h = hash(key);
    const std::uint64_t f = filter_index(h);
    if (!(filter_[f >> 6] >> (f & 63) & 1)) return npos;
    for (std::size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
      if (matches(slots_[i], h, key)) return number(slots_[i]);
    }
    return npos;
  }

  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::uint32_t n) const { return keys_[n]; }

  std::vector<std::uint32_t> degree;  // by number
  std::vector<std::uint8_t> flags;    // kButton, kBadge

 private:
  static std::uint32_t number(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot & 0xffffffffu) - 1;
  }
  // Bits of the hash that the slot index does not use.
  std::uint64_t filter_index(std::uint64_t h) const { return (h >> 20 ^ h >> 44) & filter_bits_; }
  bool matches(std::uint64_t slot, std::uint64_t h, std::string_view key) const {
    return (slot >> 32) == (h >> 32) && keys_[number(slot)] == key;
  }
  std::vector<std::uint64_t> slots_;  // hash high bits << 32 | number + 1; 0 = empty
  std::vector<std::uint64_t> filter_;
  std::vector<std::string_view> keys_;
  std::size_t mask_;
  std::uint64_t filter_bits_;
};

}  // namespace quorvel::fer::retrieve_internal
