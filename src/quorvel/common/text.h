// Text semantics shared by every program: UTF-8 decoding policies, newline
// translation, code-point lengths and cuts, line splitting, whitespace and
// full Unicode case mapping. All text is UTF-8 in std::string / string_view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::text {

// Decodes `bytes` as UTF-8, dropping undecodable bytes one maximal invalid
// subpart at a time (so "a\xE2\x82\xE2\x82\xACb" gives "a€b"). Surrogates,
// overlongs and code points above U+10FFFF are invalid. Never fails.
std::string decode_utf8_ignore(std::string_view bytes);

// As decode_utf8_ignore, but each maximal invalid subpart becomes U+FFFD.
std::string decode_utf8_replace(std::string_view bytes);

// True when `bytes` is entirely valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// CR LF and lone CR each become LF.
std::string translate_newlines(std::string_view s);

// What the builders read: decode (ignore) first, then translate newlines.
// A leading byte-order mark stays as U+FEFF.
std::string source_text(std::string_view bytes);

// Decodes the code point at byte `pos` of valid UTF-8 and advances `pos`.
char32_t next_cp(std::string_view s, std::size_t& pos);
// Appends `cp` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Code-point length, byte offset of code point `n` (clamped to the end),
// code-point index of byte offset `byte`.
std::size_t cp_length(std::string_view s);
std::size_t cp_to_byte(std::string_view s, std::size_t n);
std::size_t byte_to_cp(std::string_view s, std::size_t byte);
// The first `n` code points; the code points [start, end) (clamped).
std::string_view cp_prefix(std::string_view s, std::size_t n);
std::string_view cp_slice(std::string_view s, std::size_t start, std::size_t end);

// Whitespace: \t \n \v \f \r, U+001C-U+001F, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (not U+180E).
bool is_space(char32_t cp);
// A line boundary: \n \r \v \f \x1c \x1d \x1e \x85 U+2028 U+2029
// (\r\n counts as one boundary).
bool is_line_boundary(char32_t cp);
// The lines of `s` split at every line boundary, as views into `s` (with
// their boundary when `keepends`); no trailing empty line for a final one.
std::vector<std::string_view> splitlines(std::string_view s, bool keepends = false);

// `s` without the whitespace (is_space) at both ends, at the start, at the end.
std::string_view strip(std::string_view s);
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// `s` without the characters of `chars` (ASCII only) at both ends.
std::string_view strip_chars(std::string_view s, std::string_view chars);
// The parts of `s` between runs of whitespace; no empty parts.
std::vector<std::string_view> split_ws(std::string_view s);
// The parts of `s` between occurrences of the non-empty `sep`; empty parts
// kept (n separators give n + 1 parts).
std::vector<std::string_view> split(std::string_view s, std::string_view sep);

// Full Unicode case mapping (one character may map to several, "ß" to
// "SS"), ASCII fast path.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Unicode properties used by classification rules.
bool is_uppercase(char32_t cp);   // Uppercase property (Lu + Other_Uppercase)
bool is_lowercase(char32_t cp);   // Lowercase property
bool is_alpha(char32_t cp);       // a letter: Lu, Ll, Lt, Lm or Lo
bool is_alnum(char32_t cp);       // a letter, or any character with a numeric value
bool is_decimal(char32_t cp);     // a decimal digit of any script (Nd)
// The value 0-9 of a decimal digit of any script, or -1 for any other
// character.
int decimal_value(char32_t cp);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace quorvel::text
