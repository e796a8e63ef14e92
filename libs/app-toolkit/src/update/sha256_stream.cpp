/*
 * Computes SHA-256 over data that arrives in pieces, and checks Ed25519 signatures over a whole
 * buffer, both through OpenSSL's EVP. An OpenSSL failure in reset or update is remembered in
 * failed_, so callers need to test only what finish returns.
 */
#include "update/sha256_stream.h"

#include <openssl/evp.h>

namespace app {

namespace {

EVP_MD_CTX* ctx(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) { reset(); }

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx(context_)); }

void Sha256Stream::reset() {
  // A failure recorded here or in update makes later updates do nothing until a reset succeeds.
  failed_ = !context_ || EVP_DigestInit_ex(ctx(context_), EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::update(const void* data, uint64_t size) {
  if (!failed_ && size) failed_ = EVP_DigestUpdate(ctx(context_), data, size) != 1;
}

bool Sha256Stream::finish(uint8_t digest[32]) {
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(ctx(context_), digest, &length) != 1 || length != 32) return false;
  reset();
  return true;
}

bool verifyEd25519(const uint8_t* data, uint64_t size, const uint8_t signature[64], const uint8_t publicKey[32]) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32);
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool valid = false;
  // Ed25519 hashes internally, so the digest type must stay null and the data goes through in one
  // call.
  if (context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1) {
    valid = EVP_DigestVerify(context, signature, 64, data, size) == 1;
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

}  // namespace app
