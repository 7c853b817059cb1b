// MD5 digests through OpenSSL's EVP interface, as lower-case hex text.
#include "quorvel/common/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvel::md5 {

namespace {

// The digest method is fetched once and one context reused: a per-call
// implicit fetch cost about as much as hashing a kilobyte, and the scan
// hashes every file and every symbol body (scanweave_bench BM_BodyHash*).
struct Md5Context {
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Md5Context() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

}  // namespace

std::string hex(std::string_view data) {
  thread_local Md5Context c;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (c.md == nullptr || c.ctx == nullptr || EVP_DigestInit_ex(c.ctx, c.md, nullptr) != 1 ||
      EVP_DigestUpdate(c.ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(c.ctx, digest, &len) != 1) {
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
