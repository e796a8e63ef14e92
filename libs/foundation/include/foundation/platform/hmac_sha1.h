#pragma once

#include <cstdint>

namespace sys {

constexpr uint32_t SHA1_DIGEST_SIZE = 20;

// An HMAC-SHA1 value.
struct Digest {
  uint8_t bytes[SHA1_DIGEST_SIZE];
};

// HMAC (RFC 2104) with SHA-1 of the data; writes the first digestLength (at most 20) bytes.
// Any thread.
void hmacSha1(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength,
              uint8_t* digest, uint32_t digestLength);

// Clears the record and fills it with the HMAC-SHA1 of the data.
void computeHmac(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength,
                 Digest* out);

// HMAC-SHA1 over data given in pieces: the same digest as computeHmac over the pieces joined.
// One thread at a time.
class HmacSha1 {
 public:
  HmacSha1(const void* key, uint64_t keyLength);
  ~HmacSha1();
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;

  // Appends the next piece.
  void input(const void* data, uint64_t length);
  // The digest of the pieces given; no input after it.
  void result(Digest* out);

 private:
  struct Context;
  Context* context_;
};

// Compares all 20 bytes in constant time.
bool digestEquals(const Digest& a, const Digest& b);

}  // namespace sys
