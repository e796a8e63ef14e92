/*
 * Computes a SHA-1 digest over a message that arrives in pieces. Bytes gather in a 64-byte block,
 * and a full block is folded into the five-word hash state at once, so the message itself is not
 * kept. The order is reset, then input as often as needed, then result, which pads the last block;
 * more data needs another reset first.
 */
#include "foundation/platform/sha1_context.h"

#include <cstring>

namespace sys {

namespace {

// bits must be 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and 30.
inline uint32_t rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

void Sha1Context::reset() {
  hash_[0] = 0x67452301u;
  hash_[1] = 0xEFCDAB89u;
  hash_[2] = 0x98BADCFEu;
  hash_[3] = 0x10325476u;
  hash_[4] = 0xC3D2E1F0u;
  lengthLow_ = 0;
  lengthHigh_ = 0;
  std::memset(block_, 0, sizeof(block_));
  blockFill_ = 0;
  computed_ = false;
  corrupted_ = SS_Fine;
}

bool Sha1Context::input(const void* data, uint64_t length) {
  if (!data) return false;
  if (length == 0) return true;
  if (computed_) {
    // The mark stays until reset, so a later result fails too, even if one had succeeded before.
    corrupted_ = SS_InputAfterResult;
    return false;
  }
  if (corrupted_ != SS_Fine) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const uint32_t take = static_cast<uint32_t>(
        length < 64 - blockFill_ ? length : 64 - blockFill_);
    std::memcpy(block_ + blockFill_, bytes, take);
    blockFill_ += take;
    bytes += take;
    length -= take;
    const uint64_t bits = (static_cast<uint64_t>(lengthHigh_) << 32 | lengthLow_);
    const uint64_t added = static_cast<uint64_t>(take) * 8;
    // The sum wraps when the bit count passes 64 bits, and a wrapped sum is smaller than the old
    // count.
    if (bits + added < bits) {
      corrupted_ = SS_MessageTooLong;
      return false;
    }
    lengthLow_ = static_cast<uint32_t>(bits + added);
    lengthHigh_ = static_cast<uint32_t>((bits + added) >> 32);
    if (blockFill_ == 64) processBlock();
  }
  return true;
}

bool Sha1Context::result(uint8_t digest[20]) {
  if (!digest || corrupted_ != SS_Fine) return false;
  if (!computed_) {
    padMessage();
    // hash_ is left alone, so a repeated call returns the same digest without padding twice.
    std::memset(block_, 0, sizeof(block_));
    lengthLow_ = 0;
    lengthHigh_ = 0;
    computed_ = true;
  }
  for (int i = 0; i < 20; ++i) {
    // Big-endian words: byte 5 is hash_[1] >> 16.
    digest[i] = static_cast<uint8_t>(hash_[i >> 2] >> (8 * (3 - (i & 3))));
  }
  return true;
}

void Sha1Context::processBlock() {
  static constexpr uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = static_cast<uint32_t>(block_[t * 4]) << 24 | static_cast<uint32_t>(block_[t * 4 + 1]) << 16 |
           static_cast<uint32_t>(block_[t * 4 + 2]) << 8 | block_[t * 4 + 3];
  }
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = hash_[0], b = hash_[1], c = hash_[2], d = hash_[3], e = hash_[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) {
      f = (b & c) | (~b & d);
    } else if (t < 40 || t >= 60) {
      f = b ^ c ^ d;
    } else {
      f = (b & c) | (b & d) | (c & d);
    }
    const uint32_t temp = rotl(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  hash_[0] += a;
  hash_[1] += b;
  hash_[2] += c;
  hash_[3] += d;
  hash_[4] += e;
  blockFill_ = 0;
}

void Sha1Context::padMessage() {
  // The length must be read before padding bytes go into the block.
  const uint32_t high = lengthHigh_;
  const uint32_t low = lengthLow_;
  block_[blockFill_++] = 0x80;
  // The length needs the last 8 bytes. A tail of 55 bytes fills 56 with the marker and fits; one
  // of 56 fills 57 and spills into a second block.
  if (blockFill_ > 56) {
    while (blockFill_ < 64) block_[blockFill_++] = 0;
    processBlock();
  }
  while (blockFill_ < 56) block_[blockFill_++] = 0;
  for (int i = 0; i < 4; ++i) {
    block_[56 + i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    block_[60 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
  }
  processBlock();
}

}  // namespace sys
