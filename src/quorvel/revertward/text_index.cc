// The keyed text hash.
#include "quorvel/revertward/text_index.h"

#include <sys/auxv.h>

#include <cstring>

namespace quorvel::revertward {

// Multiply-fold mixing, 8 bytes per step.
std::uint64_t hash_text(std::string_view s) {
  // The two keys are drawn once per process from the kernel's 16 random bytes (AT_RANDOM); the
  // fixed constants serve only where that pointer is null.
  static const auto [k0, k1] = [] {
    std::uint64_t k[2] = {0x243f6a8885a308d3, 0x13198a2e03707344};
    if (const auto* random = reinterpret_cast<const unsigned char*>(::getauxval(AT_RANDOM))) {
      std::memcpy(k, random, sizeof k);
    }
    // k0 is made odd, so it is never zero.
    return std::pair(k[0] | 1, k[1]);
  }();
  auto fold = [](std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  };
  // The length seeds the hash: the short texts "ab" and "\0ab" both fold to the same tail word,
  // and only their sizes tell them apart.
  std::uint64_t h = fold(k0 ^ s.size(), k1);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = fold(w ^ k1, h ^ k0);
  }
  // The last bytes: the final eight (overlapping those already taken) when
  // the text has them, else one at a time.
  std::uint64_t w = 0;
  // For a 10-byte text, the loop takes bytes 0..7 and this takes 2..9.
  if (s.size() >= 8) {
    std::memcpy(&w, s.data() + s.size() - 8, 8);
  } else {
    for (; i < s.size(); ++i) w = w << 8 | static_cast<unsigned char>(s[i]);
  }
  return fold(w ^ k0, h ^ k1);
}

void TextFingerprints::insert(std::string_view text) {
  // With 16 slots and 12 used, a 13th gives 52 > 48, so the table grows to 32 slots.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    std::vector<std::uint64_t> old(slots_for(used_ + 1));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t f : old) {
      if (f == 0) continue;
      // A fingerprint is its own hash, so it is placed again without the text.
      std::size_t i = f & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = f;
    }
  }
  const std::uint64_t f = fingerprint(text);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = f & mask;
  // An equal fingerprint counts as the same text, and used_ stays unchanged.
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    if (slots_[i] == f) return;
  }
  slots_[i] = f;
  ++used_;
}

bool TextFingerprints::contains(std::string_view text) const {
  const std::uint64_t f = fingerprint(text);
  const std::size_t mask = slots_.size() - 1;
  // The table is never full, so the probe always meets a zero slot and ends.
  for (std::size_t i = f & mask; slots_[i] != 0; i = (i + 1) & mask) {
    if (slots_[i] == f) return true;
  }
  return false;
}

}  // namespace quorvel::revertward
