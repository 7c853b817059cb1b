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

// Python's str.isspace for one code point (includes U+001C-U+001F, excludes U+180E).
bool is_space(char32_t cp);
// A line boundary of str.splitlines: \n \r \v \f \x1c \x1d \x1e \x85 U+2028 U+2029
// (\r\n counts as one boundary).
bool is_line_boundary(char32_t cp);
// str.splitlines(): views into `s`; no trailing empty line for a final boundary.
std::vector<std::string_view> splitlines(std::string_view s, bool keepends = false);

// str.strip()/lstrip()/rstrip() with the whitespace set above.
std::string_view strip(std::string_view s);
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// str.strip(chars) for a set of ASCII characters.
std::string_view strip_chars(std::string_view s, std::string_view chars);
// str.split() with no separator: runs of whitespace, no empty parts.
std::vector<std::string_view> split_ws(std::string_view s);
// str.split(sep) with a non-empty separator; empty parts kept.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);

// Full Unicode case mapping (str.lower / str.upper), ASCII fast path.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Unicode properties used by classification rules.
bool is_uppercase(char32_t cp);   // Uppercase property (Lu + Other_Uppercase)
bool is_lowercase(char32_t cp);   // Lowercase property
bool is_alpha(char32_t cp);       // str.isalpha
bool is_alnum(char32_t cp);       // str.isalnum
bool is_decimal(char32_t cp);     // str.isdecimal
// The value 0-9 of a decimal digit of any script, or -1 for any other
// character (what int() reads from text).
int decimal_value(char32_t cp);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace quorvel::text
