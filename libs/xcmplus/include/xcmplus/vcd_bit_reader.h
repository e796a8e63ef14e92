#pragma once

#include <cstddef>
#include <cstdint>

// Reads big-endian fields and single bits from a byte block it does not own. Every read returns
// false and leaves its output and the position unchanged when the block holds too few bits.
// Single-threaded.
class VcdBitReader {
 public:
  VcdBitReader() = default;
  VcdBitReader(const uint8_t* data, size_t size) { reset(data, size); }
  void reset(const uint8_t* data, size_t size);

  bool readU8(uint8_t& out);
  bool readBool(bool& out);
  bool readU16BE(uint16_t& out);
  bool readU32BE(uint32_t& out);
  bool readU64BE(uint64_t& out);
  void alignToByte();
  size_t bytesLeft() const;
  bool skipBytes(size_t count);
  const uint8_t* currentPointer() const;

 private:
  bool readBits(unsigned count, uint64_t& out);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t bitPosition_ = 0;
};
