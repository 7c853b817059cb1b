// Helpers the packer's unit tests share.
#pragma once

#include <string>

#include "quorvel/common/json.h"

namespace quorvel::packwright::test_support {

inline json::Value J(const char* text) { return json::parse(text); }

// Lines "L0" ... "L{n-1}", each followed by `pad`.
inline std::string numbered(int n, const std::string& pad = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += "L" + std::to_string(i) + pad + "\n";
  return s;
}

}  // namespace quorvel::packwright::test_support
