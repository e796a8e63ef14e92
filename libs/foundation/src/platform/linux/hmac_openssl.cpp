/*
 * Computes HMAC-SHA1 in two ways: in one call over a complete buffer, or piece by piece through an
 * object that is keyed on construction, fed with input and closed by a single result. Both end in
 * a fatal assertion when OpenSSL cannot deliver the 20-byte digest, so callers get no error code.
 * Digests are compared by a separate constant-time function.
 */
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/hmac_sha1.h"
#include "foundation/platform/sha1_context.h"

namespace sys {

// Writes at most SHA1_DIGEST_SIZE bytes: a shorter digestLength truncates the digest, a longer one
// leaves the remaining bytes untouched.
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
  // Gives OpenSSL a valid address when key or data is empty and the caller's pointer may be null.
  static const uint8_t EMPTY = 0;
  uint8_t full[SHA1_DIGEST_SIZE];
  unsigned int fullLength = 0;
  const unsigned char* result =
      HMAC(EVP_sha1(), keyLength ? key : &EMPTY, static_cast<int>(keyLength),
           dataLength ? static_cast<const unsigned char*>(data) : &EMPTY, dataLength, full, &fullLength);
  FATAL_ASSERT_MSG(result && fullLength == SHA1_DIGEST_SIZE, "HMAC-SHA1 unavailable");
  std::memcpy(digest, full, digestLength < SHA1_DIGEST_SIZE ? digestLength : SHA1_DIGEST_SIZE);
  // The hashed key works as well as the key itself, so it is wiped from the stack; a plain memset
  // of a dying buffer could be optimised away.
  OPENSSL_cleanse(hashedKey, sizeof(hashedKey));
}

void computeHmac(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength,
                 Digest* out) {
  std::memset(out->bytes, 0, sizeof(out->bytes));
  hmacSha1(key, keyLength, data, dataLength, out->bytes, SHA1_DIGEST_SIZE);
}

// Once done is set, the assertions in input and result reject further use, as the MAC has been
// finalised.
struct HmacSha1::Context {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  bool done = false;
};

HmacSha1::HmacSha1(const void* key, uint64_t keyLength) : context_(new Context) {
  context_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  context_->ctx = context_->mac ? EVP_MAC_CTX_new(context_->mac) : nullptr;
  // A writable array, because the parameter constructor takes a non-const char pointer; the size 0
  // passed with it makes OpenSSL measure the string.
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // A null key would keep the context's earlier one: an empty key is given as zero bytes at a
  // valid address.
  static const uint8_t EMPTY = 0;
  const auto* keyBytes = keyLength ? static_cast<const unsigned char*>(key) : &EMPTY;
  const bool ready =
      context_->ctx && EVP_MAC_init(context_->ctx, keyBytes, keyLength, params) == 1;
  FATAL_ASSERT_MSG(ready, "HMAC-SHA1 unavailable");
}

HmacSha1::~HmacSha1() {
  EVP_MAC_CTX_free(context_->ctx);
  EVP_MAC_free(context_->mac);
  delete context_;
}

void HmacSha1::input(const void* data, uint64_t length) {
  FATAL_ASSERT(!context_->done);
  // An empty piece does not change the MAC, and data may then be null.
  if (!length) return;
  const bool fed =
      EVP_MAC_update(context_->ctx, static_cast<const unsigned char*>(data), length) == 1;
  FATAL_ASSERT_MSG(fed, "HMAC-SHA1 unavailable");
}

void HmacSha1::result(Digest* out) {
  FATAL_ASSERT(!context_->done);
  context_->done = true;
  size_t length = 0;
  const bool made =
      EVP_MAC_final(context_->ctx, out->bytes, &length, sizeof(out->bytes)) == 1 &&
      length == SHA1_DIGEST_SIZE;
  FATAL_ASSERT_MSG(made, "HMAC-SHA1 unavailable");
}

bool digestEquals(const Digest& a, const Digest& b) {
  // Takes the same time wherever the bytes differ, unlike memcmp, whose duration can reveal how
  // long the matching prefix is.
  return CRYPTO_memcmp(a.bytes, b.bytes, SHA1_DIGEST_SIZE) == 0;
}

}  // namespace sys
