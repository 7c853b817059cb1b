// MD5 digests through OpenSSL's EVP interface, as lower-case hex text.
#include "quorvel/common/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvel::md5 {

std::string hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  return out;
}

std::string short_hex(std::string_view data) {
  return hex(data).substr(0, 8);
}

}  // namespace quorvel::md5
