#include "xcmplus/vcd_bit_reader.h"

void VcdBitReader::reset(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = data ? size : 0;
  bitPosition_ = 0;
}

bool VcdBitReader::readBits(unsigned count, uint64_t& out) {
  if (count > size_ * 8 - bitPosition_) {
    return false;
  }
  uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    size_t bit = bitPosition_ + i;
    value = value << 1 | ((data_[bit >> 3] >> (7 - (bit & 7))) & 1);
  }
  bitPosition_ += count;
  out = value;
  return true;
}

bool VcdBitReader::readU8(uint8_t& out) {
  uint64_t v;
  if (!readBits(8, v)) {
    return false;
  }
  out = static_cast<uint8_t>(v);
  return true;
}

bool VcdBitReader::readBool(bool& out) {
  uint64_t v;
  if (!readBits(1, v)) {
    return false;
  }
  out = v != 0;
  return true;
}

bool VcdBitReader::readU16BE(uint16_t& out) {
  uint64_t v;
  if (!readBits(16, v)) {
    return false;
  }
  out = static_cast<uint16_t>(v);
  return true;
}

bool VcdBitReader::readU32BE(uint32_t& out) {
  uint64_t v;
  if (!readBits(32, v)) {
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

bool VcdBitReader::readU64BE(uint64_t& out) {
  uint64_t v;
  if (!readBits(64, v)) {
    return false;
  }
  out = v;
  return true;
}

void VcdBitReader::alignToByte() { bitPosition_ = (bitPosition_ + 7) & ~size_t{7}; }

size_t VcdBitReader::bytesLeft() const {
  size_t byte = (bitPosition_ + 7) >> 3;
  return byte < size_ ? size_ - byte : 0;
}

bool VcdBitReader::skipBytes(size_t count) {
  if (count > bytesLeft()) {
    return false;
  }
  alignToByte();
  bitPosition_ += count * 8;
  return true;
}

const uint8_t* VcdBitReader::currentPointer() const { return data_ + ((bitPosition_ + 7) >> 3); }
