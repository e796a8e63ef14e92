#pragma once

#include <cstdint>

namespace app {

// Incremental SHA-256 over OpenSSL's EVP. A value owned by one thread at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void reset();
  void update(const void* data, uint64_t size);
  // The digest of everything since the last reset; false when OpenSSL failed.
  bool finish(uint8_t digest[32]);

 private:
  void* context_;  // EVP_MD_CTX
  bool failed_ = false;
};

// True when the raw Ed25519 public key encodes a point of order 1, 2, 4 or 8, canonically or
// not: signatures of a small R and S = 0 verify under such a key for chosen bytes.
bool isSmallOrderEd25519Key(const uint8_t publicKey[32]);
// True when signature is the Ed25519 signature of the bytes under the raw 32-byte public key;
// false under a small-order key.
bool verifyEd25519(const uint8_t* data, uint64_t size, const uint8_t signature[64], const uint8_t publicKey[32]);

}  // namespace app
