// The keyed text hash.
#include "quorvel/revertward/text_index.h"

#include <sys/auxv.h>

#include <cstring>

namespace quorvel::revertward {

// Multiply-fold mixing, 8 bytes per step.
std::uint64_t hash_text(std::string_view s) {
  static const auto [k0, k1] = [] {
    std::uint64_t k[2] = {0x243f6a8885a308d3, 0x13198a2e03707344};
    if (const auto* random = reinterpret_cast<const unsigned char*>(::getauxval(AT_RANDOM))) {
      std::memcpy(k, random, sizeof k);
    }
    return std::pair(k[0] | 1, k[1]);
  }();
  auto fold = [](std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  };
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
  if (s.size() >= 8) {
    std::memcpy(&w, s.data() + s.size() - 8, 8);
  } else {
    for (; i < s.size(); ++i) w = w << 8 | static_cast<unsigned char>(s[i]);
  }
  return fold(w ^ k0, h ^ k1);
}

}  // namespace quorvel::revertward
