#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/hmac_sha1.h"
#include "foundation/platform/sha1_context.h"

namespace sys {

void hmacSha1(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength,
              uint8_t* digest, uint32_t digestLength) {
  // HMAC() takes an int key length; a longer key is hashed first, as RFC 2104 does anyway.
  uint8_t hashedKey[SHA1_DIGEST_SIZE];
  if (keyLength > 64) {
    Sha1Context context;
    context.input(key, keyLength);
    context.result(hashedKey);
    key = hashedKey;
    keyLength = sizeof(hashedKey);
  }
  static const uint8_t EMPTY = 0;
  uint8_t full[SHA1_DIGEST_SIZE];
  unsigned int fullLength = 0;
  const unsigned char* result =
      HMAC(EVP_sha1(), keyLength ? key : &EMPTY, static_cast<int>(keyLength),
           dataLength ? static_cast<const unsigned char*>(data) : &EMPTY, dataLength, full, &fullLength);
  FATAL_ASSERT_MSG(result && fullLength == SHA1_DIGEST_SIZE, "HMAC-SHA1 unavailable");
  std::memcpy(digest, full, digestLength < SHA1_DIGEST_SIZE ? digestLength : SHA1_DIGEST_SIZE);
  OPENSSL_cleanse(hashedKey, sizeof(hashedKey));
}

void computeHmac(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength,
                 Digest* out) {
  std::memset(out->bytes, 0, sizeof(out->bytes));
  hmacSha1(key, keyLength, data, dataLength, out->bytes, SHA1_DIGEST_SIZE);
}

bool digestEquals(const Digest& a, const Digest& b) {
  return CRYPTO_memcmp(a.bytes, b.bytes, SHA1_DIGEST_SIZE) == 0;
}

}  // namespace sys
