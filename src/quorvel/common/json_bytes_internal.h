// The byte tests both JSON readers share: the document parser and the
// event reader of a log must accept exactly the same texts, so they take
// white space, string ends and \u escapes from one place.
#pragma once

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel::json::detail {

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// First byte in [p, end) that ends a plain run inside a string: '"', '\\' or
// a control character. Content strings are tens of kilobytes, so this loop
// dominates the reader; it checks 16 bytes per step.
inline const char* find_string_special(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i ctl_max = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
        _mm_cmpeq_epi8(_mm_min_epu8(x, ctl_max), x));  // x <= 0x1f, unsigned
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (caller checked the length); -1 when not hex.
inline int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// A \u escape's code point as the text holds it (a surrogate pair already
// joined into one): a lone surrogate is U+FFFD unless it is kept, as its
// own three bytes (ParseOptions::LoneSurrogate).
inline std::uint32_t escaped_code_point(std::uint32_t c, bool keep_lone_surrogates) {
  return c >= 0xD800 && c <= 0xDFFF && !keep_lone_surrogates ? 0xFFFD : c;
}

}  // namespace quorvel::json::detail
