// A table from texts to numbers for the million-entry tables of one hook
// run (a call's targets, their normalised paths): open addressing over
// hashes and numbers, in one allocation, the texts kept by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::revertward {

// A keyed hash of `s` with a key the kernel gives each process at start, so
// that texts from a stranger cannot be chosen to collide.
std::uint64_t hash_text(std::string_view s);

// The slots of an open-addressed table for `texts` entries: a power of
// two, at most three quarters full.
inline std::size_t slots_for(std::size_t texts) {
  std::size_t size = 16;
  while (size * 3 < texts * 4) size *= 2;
  return size;
}

class TextIndex {
 public:
  static constexpr std::size_t kNone = ~std::size_t(0);

  // Room for `expected` texts without growing.
  explicit TextIndex(std::size_t expected = 0) { slots_.resize(slots_for(expected)); }

  // The number stored for `text`, or kNone; `text_of(n)` gives the text of
  // a stored number n.
  template <class TextOf>
  std::size_t find(std::string_view text, TextOf&& text_of) const {
    if (used_ == 0) return kNone;
    const std::uint64_t h = hash_text(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.number == kEmpty) return kNone;
      if (s.tag == tag && text_of(s.number) == text) return s.number;
    }
  }

  // Stores `number` (below 2^32 - 1) for `text` unless the text is there
  // already; returns the stored number and whether it was added.
  template <class TextOf>
  std::pair<std::size_t, bool> insert(std::string_view text, std::size_t number, TextOf&& text_of) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow(used_ + 1, text_of);
    const std::uint64_t h = hash_text(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.number == kEmpty) {
        s = {tag, static_cast<std::uint32_t>(number)};
        ++used_;
        return {number, true};
      }
      if (s.tag == tag && text_of(s.number) == text) return {s.number, false};
    }
  }

  std::size_t size() const { return used_; }
  // Slots of the table: always at least a third more than size(), so that
  // a look-up of a text it does not hold meets an empty slot and ends.
  std::size_t capacity() const { return slots_.size(); }

 private:
  // Half the hash tells slots apart, the other half (the low bits) places
  // them; a table of a million texts is then at most 16 MiB. Growing hashes
  // each text again: a slot that kept its place would cost half as much
  // again for every text, in the tables of ten million targets.
  static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t number = kEmpty;
  };
  // Filled to three quarters (slots_for): the tag tells most slots apart
  // without reading a text, so longer runs cost little, and a table of ten
  // million targets is 128 MiB, not 256.
  template <class TextOf>
  void grow(std::size_t texts, TextOf& text_of) {
    const std::size_t size = slots_for(texts);
    if (size <= slots_.size()) return;
    std::vector<Slot> old(size);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.number == kEmpty) continue;
      std::size_t i = hash_text(text_of(s.number)) & mask;
      while (slots_[i].number != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// A set of texts known by their keyed hash alone, eight bytes a text: a
// text it does not hold is taken as held only when its hash equals a held
// one's, which a stranger cannot aim at (the key is the process's own).
// For a filter whose false "held" costs only work, never an answer.
class TextFingerprints {
 public:
  // Room for `expected` texts without growing.
  explicit TextFingerprints(std::size_t expected = 0) : slots_(slots_for(expected)) {}
  void insert(std::string_view text);
  bool contains(std::string_view text) const;
  std::size_t size() const { return used_; }
  std::size_t capacity() const { return slots_.size(); }

 private:
  // Zero marks a free slot; a hash of zero is kept as one.
  static std::uint64_t fingerprint(std::string_view text) {
    const std::uint64_t h = hash_text(text);
    return h == 0 ? 1 : h;
  }
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace quorvel::revertward
