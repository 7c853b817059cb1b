// The token rule shared by identifier keywords and file keywords, of this
// builder and of the syntax-tree builder alike: lower-case, strip "_" at
// both ends, keep at least 3 code points, each token once in first-seen
// order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel::scanweave {

// A list of tokens under the token rule.
class TokenList {
 public:
  // Applies the token rule to `word` and appends the token when it qualifies.
  void add(std::string_view word);
  // `add(name)`, then `add` of each camel-case part of `name`.
  void add_name(std::string_view name);
  // The first `cap` tokens; the list is left empty.
  std::vector<std::string> take(std::size_t cap);
  std::size_t size() const { return tokens_.size(); }

 private:
  bool seen(const std::string& token) const;

  std::vector<std::string> tokens_;
  // Filled only once the list outgrows a linear search; identifier keywords
  // (one call per symbol) never get there.
  std::unordered_set<std::string> index_;
};

}  // namespace quorvel::scanweave
