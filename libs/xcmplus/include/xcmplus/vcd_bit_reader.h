#pragma once

#include <cstddef>
#include <cstdint>

// A cursor over a byte block it does not own: bit fields most significant bit first, signed bit
// fields and big-endian integers, and bounded byte writes into the same block. Every operation
// returns false and leaves the cursor and its output unchanged when the block is too short.
// A plain value, copied freely; single-threaded. writeBytes needs a block the caller may write.
class VcdBitReader {
 public:
  VcdBitReader() = default;
  VcdBitReader(const uint8_t* data, size_t size) { reset(data, size); }
  // The cursor over a new block at its first byte; the bit position is kept.
  void reset(const uint8_t* data, size_t size);
  void clear() { *this = VcdBitReader(); }
  void setSize(uint32_t size) { size_ = size; }
  // Back to the first byte; the bit position is kept.
  void rewindBits() { bytePos_ = 0; }

  // Up to 32 bits; a read of 0 bits yields 0.
  bool readBits(uint32_t& out, unsigned count);
  bool readBitsInto(uint32_t& out, unsigned count) { return readBits(out, count); }
  bool readSigned(int32_t& out, unsigned count);
  bool readBool(bool& out);
  // The current byte, whatever of it was read bit-wise.
  bool readU8(uint8_t& out);
  // From the current byte; they need as many whole bytes after a partly read one.
  bool readU16BE(uint16_t& out);
  bool readU32BE(uint32_t& out);
  bool readU64BE(uint64_t& out);
  bool readBytes(uint8_t* destination, uint32_t count);
  // Moves count bytes (the areas may overlap) to the current byte and steps over them.
  bool writeBytes(const uint8_t* source, uint32_t count);
  void alignToByte();
  bool skipBits(uint32_t count);
  bool skipBytes(size_t count);
  // Makes the current byte the block's first.
  void consume();

  uint32_t size() const { return size_; }
  uint32_t bitPos() const { return bitPos_; }
  uint64_t bitsLeft() const { return (uint64_t{size_} - bytePos_) * 8 - bitPos_; }
  size_t bytesLeft() const;
  uint32_t position() const { return bytePos_ + (bitPos_ != 0); }
  const uint8_t* currentPointer() const { return data_ + bytePos_; }
  uint8_t* data() const { return data_; }

 private:
  uint32_t size_ = 0;
  uint32_t bytePos_ = 0;
  uint32_t bitPos_ = 0;  // bits of the current byte already read, 0..7
  uint8_t* data_ = nullptr;
};
