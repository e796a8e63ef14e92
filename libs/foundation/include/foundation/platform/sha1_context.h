#pragma once

#include <cstdint>

namespace sys {

// Incremental SHA-1 (FIPS 180-1). A value type owned by its user; one thread at a time.
class Sha1Context {
 public:
  enum State : uint32_t {
    SS_Fine = 0,
    SS_MessageTooLong = 1,
    SS_InputAfterResult = 3,
  };

  Sha1Context() { reset(); }

  // Back to the standard initial values.
  void reset();
  // Appends bytes; false for null data (state unchanged), a message over 2^64 - 1 bits, or input
  // after the result was taken (the state says which).
  bool input(const void* data, uint64_t length);
  // Pads, finishes and writes the digest big-endian; later calls give the same digest.
  bool result(uint8_t digest[20]);

  State state() const { return corrupted_; }

 private:
  void processBlock();
  void padMessage();

  uint32_t hash_[5];
  uint32_t lengthLow_;   // message length in bits, low half
  uint32_t lengthHigh_;  // and high half
  uint8_t block_[64];
  uint32_t blockFill_;
  bool computed_;
  State corrupted_;
};

}  // namespace sys
