/*
 * Appends values to a growing byte vector, high byte first, in the layout XcmInputStream reads
 * back. Each write returns the stream, so writes can be chained.
 */
#include "xcmplus/xcm_output_stream.h"

#include <cstring>

namespace xcmplus {

XcmOutputStream& XcmOutputStream::writeU8(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

XcmOutputStream& XcmOutputStream::writeU16(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return writeBytes(b, 2);
}

XcmOutputStream& XcmOutputStream::writeU32(uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return writeBytes(b, 4);
}

XcmOutputStream& XcmOutputStream::writeU64(uint64_t value) {
  writeU32(static_cast<uint32_t>(value >> 32));
  return writeU32(static_cast<uint32_t>(value));
}

XcmOutputStream& XcmOutputStream::writeF32(float value) {
  uint32_t bits;
  // Copies the bit pattern; a cast would convert the number, turning 1.5 into 1.
  std::memcpy(&bits, &value, sizeof bits);
  return writeU32(bits);
}

XcmOutputStream& XcmOutputStream::writeBytes(const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + count);
  return *this;
}

XcmOutputStream& XcmOutputStream::writeString(const char* text) {
  // The terminating NUL is written too, as readString uses it to find the end. text must not be
  // null.
  return writeBytes(text, std::strlen(text) + 1);
}

}  // namespace xcmplus
