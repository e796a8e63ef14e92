/*
 * Walks a byte buffer owned by the caller with a byte position and a bit offset, taking the
 * highest bit of each byte first. Bounds are checked before anything moves, so a failed call
 * leaves the position and its output unchanged. The byte-wise reads and writeBytes use only the
 * byte position, so call alignToByte after bit reads that end inside a byte.
 */
#include "xcmplus/vcd_bit_reader.h"

#include <cstring>

void VcdBitReader::reset(const uint8_t* data, size_t size) {
  // The one cursor type serves the read-only parsers and the reassembly writers.
  data_ = const_cast<uint8_t*>(data);
  // Null data gives an empty buffer, and sizes beyond 32 bits are cut to UINT32_MAX.
  size_ = !data ? 0 : size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  bytePos_ = 0;
}

size_t VcdBitReader::bytesLeft() const {
  // A partly read byte counts as used: size 4, byte 1, bit 3 leaves 2.
  uint64_t used = uint64_t{bytePos_} + (bitPos_ != 0);
  return used < size_ ? static_cast<size_t>(size_ - used) : 0;
}

bool VcdBitReader::readBits(uint32_t& out, unsigned count) {
  // Rounds up to the bytes touched: at bit 6, reading 5 bits needs (6 + 5 + 7) / 8 = 2 bytes.
  if (count > 32 || (uint64_t{bitPos_} + count + 7) / 8 + bytePos_ > size_) {
    return false;
  }
  uint64_t value = 0;
  uint32_t bit = bitPos_;
  for (unsigned i = 0; i < count; ++i, ++bit) {
    value = value << 1 | ((data_[bytePos_ + (bit >> 3)] >> (7 - (bit & 7))) & 1);
  }
  bytePos_ += bit >> 3;
  bitPos_ = bit & 7;
  out = static_cast<uint32_t>(value);
  return true;
}

bool VcdBitReader::readSigned(int32_t& out, unsigned count) {
  uint32_t v;
  if (!readBits(v, count)) {
    return false;
  }
  int64_t value = v;
  // With count 4, the bits 1110 read as 14 and become 14 - 16 = -2.
  if (count > 0 && (v >> (count - 1)) & 1) {
    value -= int64_t{1} << count;
  }
  out = static_cast<int32_t>(value);
  return true;
}

bool VcdBitReader::readBool(bool& out) {
  uint32_t v;
  if (!readBits(v, 1)) {
    return false;
  }
  out = v != 0;
  return true;
}

bool VcdBitReader::readU8(uint8_t& out) {
  if (bytePos_ >= size_) {
    return false;
  }
  out = data_[bytePos_++];
  return true;
}

namespace {

uint64_t readBigEndian(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    v = v << 8 | p[i];
  }
  return v;
}

}  // namespace

bool VcdBitReader::readU16BE(uint16_t& out) {
  if (bytesLeft() < 2) {
    return false;
  }
  out = static_cast<uint16_t>(readBigEndian(data_ + bytePos_, 2));
  bytePos_ += 2;
  return true;
}

bool VcdBitReader::readU32BE(uint32_t& out) {
  if (bytesLeft() < 4) {
    return false;
  }
  out = static_cast<uint32_t>(readBigEndian(data_ + bytePos_, 4));
  bytePos_ += 4;
  return true;
}

bool VcdBitReader::readU64BE(uint64_t& out) {
  if (bytesLeft() < 8) {
    return false;
  }
  out = readBigEndian(data_ + bytePos_, 8);
  bytePos_ += 8;
  return true;
}

bool VcdBitReader::readBytes(uint8_t* destination, uint32_t count) {
  if (!destination || bytesLeft() < count) {
    return false;
  }
  if (count) {
    std::memcpy(destination, data_ + bytePos_, count);
  }
  bytePos_ += count;
  return true;
}

bool VcdBitReader::writeBytes(const uint8_t* source, uint32_t count) {
  if (!source || uint64_t{bytePos_} + count > size_) {
    return false;
  }
  if (count) {
    // memmove allows the source to lie in the same buffer and overlap the target.
    std::memmove(data_ + bytePos_, source, count);
  }
  bytePos_ += count;
  return true;
}

void VcdBitReader::alignToByte() {
  if (bitPos_ != 0) {
    ++bytePos_;
    bitPos_ = 0;
  }
}

bool VcdBitReader::skipBits(uint32_t count) {
  if (bitsLeft() < count) {
    return false;
  }
  uint64_t bits = uint64_t{bitPos_} + count;
  bytePos_ += static_cast<uint32_t>(bits / 8);
  bitPos_ = static_cast<uint32_t>(bits % 8);
  return true;
}

bool VcdBitReader::skipBytes(size_t count) {
  if (bytesLeft() < count) {
    return false;
  }
  bytePos_ += static_cast<uint32_t>(count);
  return true;
}

// Makes the current byte the new start of the buffer. bitPos_ is kept, so a partly read byte stays
// first with its read bits still passed over.
void VcdBitReader::consume() {
  data_ += bytePos_;
  size_ -= bytePos_;
  bytePos_ = 0;
}
