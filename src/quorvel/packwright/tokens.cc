// The token estimate: code points / 3.2, rounded up. (5n + 15) / 16 is the
// same value in integers for every length a text can have.
#include "quorvel/common/text.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

long long estimate_tokens(std::string_view text) {
  const auto n = static_cast<long long>(text::cp_length(text));
  return (5 * n + 15) / 16;
}

}  // namespace quorvel::packwright
