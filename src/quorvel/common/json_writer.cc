// The writer: json.dumps(..., ensure_ascii=True) byte for byte in the two
// styles the system's files use.
#include "quorvel/common/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "quorvel/common/json_internal.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes copied as they are by ensure_ascii: printable ASCII except '"' and '\\'.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// End of the run of plain bytes starting at p. Stored text is long (file
// contents), so runs are found 16 bytes at a time.
inline const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes >= 0x80 are negative, so "< 0x20" catches them too.
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && kPlain.plain[*p]) ++p;
  return p;
}

void put_u_escape(std::string& out, std::uint32_t u) {
  const char e[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15],
                     kHex[u & 15]};
  out.append(e, 6);
}

// Length of the valid UTF-8 sequence at p (n bytes left) and its code point;
// 0 when the bytes there are not valid UTF-8, with `bad` set to the length of
// the maximal invalid subpart (the lead byte plus the continuation bytes a
// valid sequence could still have used).
std::size_t utf8_at(const unsigned char* p, std::size_t n, std::uint32_t& cp, std::size_t& bad) {
  const unsigned char b = p[0];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < len && i < n; ++i) {
    if (p[i] < lo || p[i] > hi) break;
    cp = (cp << 6) | (p[i] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (i < len) {
    bad = i;
    return 0;
  }
  return len;
}

}  // namespace

namespace detail {

void write_int(std::string& out, std::int64_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void newline_indent(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Int: write_int(out, v.as_int()); break;
    case Kind::Float: out += format_float(v.as_double()); break;
    case Kind::String: quote_to(out, v.as_string()); break;
    default: break;
  }
}

}  // namespace detail

namespace {

using detail::newline_indent;
using detail::write_scalar;

void write_value(std::string& out, const Value& v, Style style, std::size_t depth) {
  const bool indent = style == Style::Indent2;
  const char* const sep = indent ? "," : ", ";
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out += sep;
      if (indent) newline_indent(out, depth + 1);
      write_value(out, a[i], style, depth + 1);
    }
    if (indent) newline_indent(out, depth);
    out.push_back(']');
  } else if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, member] : o) {
      if (!first) out += sep;
      first = false;
      if (indent) newline_indent(out, depth + 1);
      quote_to(out, k);
      out += ": ";
      write_value(out, member, style, depth + 1);
    }
    if (indent) newline_indent(out, depth);
    out.push_back('}');
  } else {
    write_scalar(out, v);
  }
}

}  // namespace

// Invalid UTF-8 (which a parsed value never holds) is written as \ufffd, one
// per maximal invalid subpart, so the output is always valid JSON.
void quote_to(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const auto* run = p;
    p = skip_plain(p, end);
    out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: put_u_escape(out, c); break;
      }
      ++p;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = utf8_at(p, std::size_t(end - p), cp, bad);
    if (len == 0) {
      put_u_escape(out, 0xFFFD);
      p += bad;
      continue;
    }
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      put_u_escape(out, 0xD800 + (v >> 10));
      put_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      put_u_escape(out, cp);
    }
    p += len;
  }
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  quote_to(out, s);
  return out;
}

// repr(float): the shortest digits that round-trip, positional when the
// decimal exponent is in [-4, 16), else d.ddde+XX with at least two digits.
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(r.ptr - buf));
  const bool negative = sci[0] == '-';
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0)))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  const char* ep = sci.data() + e_pos + 1;
  if (*ep == '+') ++ep;
  std::from_chars(ep, sci.data() + sci.size(), exp);

  std::string out = negative ? "-" : "";
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      out.append(std::size_t(-exp - 1), '0');
      out += digits;
    } else {
      const std::size_t int_len = std::size_t(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
  }
  return out;
}

void dump_to(std::string& out, const Value& v, Style style) { write_value(out, v, style, 0); }

std::string dumps(const Value& v, Style style) {
  std::string out;
  dump_to(out, v, style);
  return out;
}

}  // namespace quorvel::json
