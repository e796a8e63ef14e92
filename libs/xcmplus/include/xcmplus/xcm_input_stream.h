#pragma once

#include <cstddef>
#include <cstdint>

namespace xcmplus {

// Reads big-endian values from a byte block it does not own. A read that needs more bytes than
// remain throws xcmplus::Exception and leaves the position where it was. Single-threaded.
class XcmInputStream {
 public:
  XcmInputStream() = default;
  XcmInputStream(const void* data, size_t size);

  uint8_t readU8();
  uint16_t readU16();
  uint32_t readU32();
  uint64_t readU64();
  int16_t readS16() { return static_cast<int16_t>(readU16()); }
  int32_t readS32() { return static_cast<int32_t>(readU32()); }
  float readF32();
  void readBytes(void* out, size_t count);
  void skip(size_t count);
  // Reads a NUL-terminated 8-bit text (or the rest of the block when it holds no NUL) into out,
  // keeping at most capacity - 1 characters; the text always ends with a NUL. Returns the number
  // of bytes consumed. Capacity 0 only skips.
  size_t readString(char* out, size_t capacity);

  size_t unread() const { return size_ - position_; }
  size_t position() const { return position_; }
  const uint8_t* current() const { return data_ + position_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* take(size_t count);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
};

}  // namespace xcmplus
