// Private to the regex layer: turning a pattern of the layer's dialect
// into the PCRE2 text that regex.cc compiles.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::regex::detail {

// The PCRE2 form of `pattern` (valid UTF-8): \s and \S become the whitespace
// set of text::is_space; \Z is the very end of the subject, \v the vertical
// tab alone, \uXXXX and \UXXXXXXXX name code points; {,n} means {0,n}; a
// "[" inside a class is a literal; \B fails on the empty text; verbose
// mode skips ASCII whitespace only; and under `caseless` i, I, ı and İ
// match each other. `verbose` is the
// pattern's VERBOSE flag. Throws RegexError for the escapes and inline flags
// that have no equivalent; everything else is left for PCRE2 to judge.
std::string translate(std::string_view pattern, bool verbose, bool caseless);

}  // namespace quorvel::regex::detail
