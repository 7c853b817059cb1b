// UTF-8 decoding, newline translation, code-point arithmetic, line splitting,
// whitespace and Unicode case mapping. Every function has an ASCII fast path:
// these run on every byte of every scanned file, and ICU is only called for
// text that actually holds non-ASCII characters.
#include "quorvel/common/text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quorvel::text {
namespace {

using uchar = unsigned char;

// True when the 8 bytes at `p` are all ASCII.
inline bool ascii8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

// Length of the run of ASCII bytes at the start of `s`.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i + 8 <= n && ascii8(s.data() + i)) i += 8;
  while (i < n && uchar(s[i]) < 0x80) ++i;
  return i;
}

// Looks at the sequence starting at p[0] (n > 0 bytes available). Returns its
// length when it is one well-formed UTF-8 character; otherwise returns 0 and
// sets `bad` to the length of its maximal invalid subpart (at least 1): the
// lead byte plus the continuation bytes that were still acceptable.
inline std::size_t sequence(const uchar* p, std::size_t n, std::size_t& bad) {
  const uchar b0 = p[0];
  if (b0 < 0x80) return 1;
  std::size_t need;
  uchar lo = 0x80, hi = 0xBF;
  if (b0 < 0xC2) { bad = 1; return 0; }
  if (b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
  else if (b0 == 0xED) { need = 2; hi = 0x9F; }  // no surrogates
  else if (b0 <= 0xEF) need = 2;
  else if (b0 == 0xF0) { need = 3; lo = 0x90; }
  else if (b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; }  // nothing above U+10FFFF
  else { bad = 1; return 0; }
  if (n < 2 || p[1] < lo || p[1] > hi) { bad = 1; return 0; }
  for (std::size_t k = 2; k <= need; ++k) {
    if (k >= n || (p[k] & 0xC0) != 0x80) { bad = k; return 0; }
  }
  return need + 1;
}

// Shared body of the two decoders: copies valid runs in bulk, and for each
// maximal invalid subpart appends `replacement` (empty to drop it).
std::string decode(std::string_view bytes, std::string_view replacement) {
  std::string out;
  out.reserve(bytes.size());
  const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t run = 0, i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i += ascii_prefix(bytes.substr(i));
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = sequence(p + i, n - i, bad);
    if (len) { i += len; continue; }
    out.append(bytes.data() + run, i - run);
    out.append(replacement);
    i += bad;
    run = i;
  }
  out.append(bytes.data() + run, n - run);
  return out;
}

// Translates CR LF and lone CR to LF in place.
void translate_in_place(std::string& s) {
  std::size_t r = s.find('\r');
  if (r == std::string::npos) return;
  std::size_t w = r;
  const std::size_t n = s.size();
  for (; r < n; ++r) {
    char c = s[r];
    if (c == '\r') {
      s[w++] = '\n';
      if (r + 1 < n && s[r + 1] == '\n') ++r;
    } else {
      s[w++] = c;
    }
  }
  s.resize(w);
}

// Python's str.isspace over ASCII.
constexpr bool ascii_space(uchar c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

// Line boundaries of str.splitlines over ASCII (\r is handled by the caller).
constexpr bool ascii_boundary(uchar c) {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E);
}

// Decodes the code point that ends just before byte `end` (end > 0) and sets
// `start` to its first byte.
char32_t prev_cp(std::string_view s, std::size_t end, std::size_t& start) {
  std::size_t k = end - 1;
  while (k > 0 && (uchar(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
  start = k;
  std::size_t pos = k;
  char32_t cp = next_cp(s, pos);
  if (pos != end) {  // not a well-formed character: step one byte only
    start = end - 1;
    return 0xFFFD;
  }
  return cp;
}

template <class Map>
std::string icu_case(std::string_view s, Map map, const char* what) {
  static UCaseMap* csm = [] {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &err);  // root locale: no Turkish/Lithuanian rules
    if (U_FAILURE(err)) throw std::runtime_error("cannot open the Unicode case mapper");
    return m;
  }();
  std::string out(s.size() + s.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = map(csm, out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(std::size_t(len), '\0');
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error(std::string("Unicode case mapping failed: ") + what);
    out.resize(std::size_t(len));
    return out;
  }
  throw std::runtime_error(std::string("Unicode case mapping failed: ") + what);
}

}  // namespace

std::string decode_utf8_ignore(std::string_view bytes) { return decode(bytes, {}); }

std::string decode_utf8_replace(std::string_view bytes) {
  // Most text is valid: checking is cheaper than decoding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return decode(bytes, "\xEF\xBF\xBD");
}

bool is_valid_utf8(std::string_view bytes) {
  const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i += ascii_prefix(bytes.substr(i));
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = sequence(p + i, n - i, bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string translate_newlines(std::string_view s) {
  std::string out(s);
  translate_in_place(out);
  return out;
}

std::string source_text(std::string_view bytes) {
  std::string out = decode_utf8_ignore(bytes);
  translate_in_place(out);
  return out;
}

char32_t next_cp(std::string_view s, std::size_t& pos) {
  const uchar* p = reinterpret_cast<const uchar*>(s.data()) + pos;
  const uchar b0 = p[0];
  if (b0 < 0x80) { ++pos; return b0; }
  std::size_t bad = 0;
  std::size_t len = sequence(p, s.size() - pos, bad);
  if (!len) {  // callers pass valid text; stay safe on anything else
    pos += bad;
    return 0xFFFD;
  }
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::size_t cp_length(std::string_view s) {
  // Counting the bytes that are not continuation bytes; the compiler
  // vectorises this loop.
  std::size_t count = 0;
  for (char c : s) count += (uchar(c) & 0xC0) != 0x80;
  return count;
}

std::size_t cp_to_byte(std::string_view s, std::size_t n) {
  // Only the first n bytes can be a pure-ASCII answer, so look no further:
  // short cuts of long texts stay cheap.
  const std::size_t ascii = ascii_prefix(s.substr(0, n < s.size() ? n : s.size()));
  if (n <= ascii) return n;
  std::size_t count = ascii;
  for (std::size_t i = ascii; i < s.size(); ++i) {
    if ((uchar(s[i]) & 0xC0) != 0x80) {
      if (count == n) return i;
      ++count;
    }
  }
  return s.size();
}

std::size_t byte_to_cp(std::string_view s, std::size_t byte) {
  return cp_length(s.substr(0, byte < s.size() ? byte : s.size()));
}

std::string_view cp_prefix(std::string_view s, std::size_t n) {
  return s.substr(0, cp_to_byte(s, n));
}

std::string_view cp_slice(std::string_view s, std::size_t start, std::size_t end) {
  const std::size_t b0 = cp_to_byte(s, start);
  if (end <= start) return s.substr(b0, 0);
  std::string_view rest = s.substr(b0);
  return rest.substr(0, cp_to_byte(rest, end - start));
}

bool is_space(char32_t cp) {
  if (cp < 0x80) return ascii_space(uchar(cp));
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_line_boundary(char32_t cp) {
  if (cp < 0x80) return ascii_boundary(uchar(cp));
  return cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::vector<std::string_view> splitlines(std::string_view s, bool keepends) {
  // Works on bytes: in valid UTF-8 the boundaries U+0085 (C2 85) and
  // U+2028/U+2029 (E2 80 A8/A9) cannot appear inside another character.
  std::vector<std::string_view> lines;
  const std::size_t n = s.size();
  std::size_t start = 0, i = 0;
  while (i < n) {
    const uchar c = uchar(s[i]);
    std::size_t blen = 0;
    if (c < 0x80) {
      if (ascii_boundary(c)) blen = (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
    } else if (c == 0xC2) {
      if (i + 1 < n && uchar(s[i + 1]) == 0x85) blen = 2;
    } else if (c == 0xE2) {
      if (i + 2 < n && uchar(s[i + 1]) == 0x80 && (uchar(s[i + 2]) == 0xA8 || uchar(s[i + 2]) == 0xA9)) blen = 3;
    }
    if (!blen) { ++i; continue; }
    lines.push_back(s.substr(start, (keepends ? i + blen : i) - start));
    i += blen;
    start = i;
  }
  if (start < n) lines.push_back(s.substr(start));
  return lines;
}

std::string_view lstrip(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const uchar c = uchar(s[i]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      ++i;
      continue;
    }
    std::size_t next = i;
    if (!is_space(next_cp(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view rstrip(std::string_view s) {
  std::size_t j = s.size();
  while (j > 0) {
    const uchar c = uchar(s[j - 1]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      --j;
      continue;
    }
    std::size_t start = 0;
    if (!is_space(prev_cp(s, j, start))) break;
    j = start;
  }
  return s.substr(0, j);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

std::string_view strip_chars(std::string_view s, std::string_view chars) {
  const std::size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return s.substr(s.size());
  const std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e + 1 - b);
}

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0, word = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const uchar c = uchar(s[i]);
    bool space;
    if (c < 0x80) {
      space = ascii_space(c);
      ++i;
    } else {
      space = is_space(next_cp(s, i));
    }
    if (space) {
      if (word != std::string_view::npos) parts.push_back(s.substr(word, at - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = at;
    }
  }
  if (word != std::string_view::npos) parts.push_back(s.substr(word));
  return parts;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  if (sep.empty()) throw std::invalid_argument("text::split: empty separator");
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t hit; (hit = s.find(sep, start)) != std::string_view::npos; start = hit + sep.size()) {
    parts.push_back(s.substr(start, hit - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::string to_lower(std::string_view s) {
  if (ascii_prefix(s) == s.size()) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    }
    return out;
  }
  return icu_case(s, ucasemap_utf8ToLower, "lower");
}

std::string to_upper(std::string_view s) {
  if (ascii_prefix(s) == s.size()) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = char(c - ('a' - 'A'));
    }
    return out;
  }
  return icu_case(s, ucasemap_utf8ToUpper, "upper");
}

bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_hasBinaryProperty(UChar32(cp), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return u_hasBinaryProperty(UChar32(cp), UCHAR_LOWERCASE);
}

bool is_alpha(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return (U_GET_GC_MASK(UChar32(cp)) & (U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK | U_GC_LO_MASK)) != 0;
}

bool is_decimal(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return u_charType(UChar32(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

int decimal_value(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9' ? int(cp - '0') : -1;
  return is_decimal(cp) ? u_charDigitValue(UChar32(cp)) : -1;
}

bool is_alnum(char32_t cp) {
  if (cp < 0x80) return is_alpha(cp) || is_decimal(cp);
  // str.isalnum: a letter, or any character with a numeric value type
  // (decimal, digit or numeric).
  return is_alpha(cp) || u_getIntPropertyValue(UChar32(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace quorvel::text
