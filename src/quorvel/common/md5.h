// MD5 through OpenSSL's EVP interface.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::md5 {

// 32 lower-case hex digits.
std::string hex(std::string_view data);
// First 8 lower-case hex digits: the file and body hashes of the graph.
std::string short_hex(std::string_view data);

}  // namespace quorvel::md5
