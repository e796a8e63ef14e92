#pragma once

#include <cstdint>

namespace video::h264 {

// MSB-first reader over a byte buffer with exp-Golomb decoding. Reading past the end yields
// zero bits and sets the overrun mark, which the parsers check before they trust a result.
class BitReader {
 public:
  BitReader(const uint8_t* start, uint64_t size) : start_(start), size_(size), current_(start) {}

  uint32_t readBit() {
    if (static_cast<uint64_t>(current_ - start_) >= size_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (*current_ >> bitIndex_) & 1;
    if (bitIndex_ == 0) {
      bitIndex_ = 7;
      ++current_;
    } else {
      --bitIndex_;
    }
    return bit;
  }

  // At most 32 bits.
  uint32_t readBits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = (value << 1) | readBit();
    return value;
  }

  void skipBits(uint64_t count) {
    for (uint64_t i = 0; i < count && !overrun_; ++i) readBit();
  }

  // ue(v); more than 31 leading zeros cannot be a 32-bit value and counts as an overrun.
  uint32_t readUE() {
    uint32_t zeros = 0;
    while (readBit() == 0) {
      if (overrun_ || ++zeros > 31) {
        overrun_ = true;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + readBits(zeros));
  }

  // se(v).
  int32_t readSE() {
    const uint32_t code = readUE();
    const int64_t magnitude = (int64_t{code} + 1) / 2;
    return static_cast<int32_t>((code & 1) ? magnitude : -magnitude);
  }

  bool overrun() const { return overrun_; }

 private:
  const uint8_t* start_;
  uint64_t size_;
  const uint8_t* current_;
  uint32_t bitIndex_ = 7;
  bool overrun_ = false;
};

// Copies at most capacity bytes of a NAL payload, dropping each 03 that follows two zero bytes
// of the input. Returns the bytes written.
inline uint64_t removeEmulationPrevention(const uint8_t* in, uint64_t count, uint8_t* out,
                                          uint64_t capacity) {
  uint64_t written = 0;
  uint32_t zeros = 0;
  for (uint64_t i = 0; i < count && written < capacity; ++i) {
    const uint8_t byte = in[i];
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out[written++] = byte;
  }
  return written;
}

}  // namespace video::h264
