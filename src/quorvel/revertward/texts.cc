// Lone surrogates in the hook's texts: found by their lead byte, which
// most texts lack, so a text without one costs one memchr.
#include "quorvel/revertward/texts.h"

#include <cstring>

namespace quorvel::revertward {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kSurrogateBytes = 3;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD, three bytes too

// Where the first lone surrogate at or after `from` begins: ED, then A0..BF
// (valid UTF-8 never follows ED with those), then a continuation byte.
std::size_t next_surrogate(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, 0xED, text.size() - from);
    if (hit == nullptr) return kNone;
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (text.size() - i >= kSurrogateBytes) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80) return i;
    }
    from = i + 1;
  }
  return kNone;
}

// The byte that the low surrogate at `i` escapes (U+DC80..U+DCFF, written
// ED B2 80..ED B3 BF), or -1 when it escapes none.
int escaped_byte(std::string_view text, std::size_t i) {
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second != 0xB2 && second != 0xB3) return -1;
  return 0x80 | ((second & 1) << 6) | (static_cast<unsigned char>(text[i + 2]) & 0x3F);
}

}  // namespace

json::ParseOptions document_options() {
  json::ParseOptions opts;
  opts.skip_bom = false;
  opts.invalid_utf8 = json::ParseOptions::Utf8::Strict;
  opts.lone_surrogates = json::ParseOptions::LoneSurrogate::Keep;
  return opts;
}

bool names_no_file(std::string_view text) {
  if (text.find('\0') != kNone) return true;
  for (std::size_t i = next_surrogate(text, 0); i != kNone; i = next_surrogate(text, i + kSurrogateBytes)) {
    if (escaped_byte(text, i) < 0) return true;
  }
  return false;
}

bool file_name(std::string_view text, std::string& out) {
  const std::size_t first = next_surrogate(text, 0);
  if (first == kNone) return false;
  const bool names_bytes = !names_no_file(text);
  out.clear();
  out.reserve(text.size() + (names_bytes ? 0 : text.size() / kSurrogateBytes));
  std::size_t from = 0;
  for (std::size_t i = first; i != kNone; i = next_surrogate(text, i + kSurrogateBytes)) {
    out.append(text, from, i - from);
    if (names_bytes) {
      out += static_cast<char>(escaped_byte(text, i));
    } else {
      out.append(text, i, kSurrogateBytes);
      out += '\0';
    }
    from = i + kSurrogateBytes;
  }
  out.append(text, from);
  return true;
}

void show_in_place(std::string& text) {
  for (std::size_t i = next_surrogate(text, 0); i != kNone; i = next_surrogate(text, i + kSurrogateBytes)) {
    text.replace(i, kSurrogateBytes, kReplacement);
  }
}

std::string_view shown(std::string_view text, std::string& room) {
  if (next_surrogate(text, 0) == kNone) return text;
  room.assign(text);
  show_in_place(room);
  return room;
}

}  // namespace quorvel::revertward
