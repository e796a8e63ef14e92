/*
 * Computes an HMAC-SHA256 keyed with the password over the nonce followed directly by the user
 * name, without its terminating zero, and writes the 32 bytes to out.
 */
#include "xcmplus/login_proof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

namespace xcmplus {

void computeLoginProof(const char* user, const char* password, const uint8_t* nonce,
                       size_t nonceSize, uint8_t out[32]) {
  std::vector<uint8_t> message(nonce, nonce + nonceSize);
  message.insert(message.end(), user, user + std::strlen(user));
  unsigned int length = 32;
  HMAC(EVP_sha256(), password, static_cast<int>(std::strlen(password)), message.data(),
       message.size(), out, &length);
}

}  // namespace xcmplus
