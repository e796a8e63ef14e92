/*
 * Packs bits into a growing byte vector. Writers return the object, so calls chain in stream
 * order; finish() comes last because it appends the stop bit and padding.
 */
#pragma once

#include <cstdint>
#include <vector>

// Builds bit-stream fixtures: fixed-width fields and exp-Golomb numbers, MSB first.
class BitWriter {
 public:
  BitWriter& u(uint32_t bits, uint64_t value) {
    for (uint32_t i = bits; i-- > 0;) bit((value >> i) & 1);
    return *this;
  }
  // Writes length zeros, then value + 1 in length + 1 bits: 3 becomes 00100.
  BitWriter& ue(uint32_t value) {
    const uint64_t v = uint64_t{value} + 1;
    uint32_t length = 0;
    while ((v >> length) > 1) ++length;
    u(length, 0);
    return u(length + 1, v);
  }
  BitWriter& se(int32_t value) { return ue(value > 0 ? 2 * value - 1 : -2 * value); }
  // rbsp_trailing_bits
  std::vector<uint8_t> finish() {
    bit(1);
    while (count_ % 8) bit(0);
    return bytes_;
  }

 private:
  void bit(uint64_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};
