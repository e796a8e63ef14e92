/*
 * Reads big-endian values from memory it does not own, so that memory must outlive the stream.
 * Fixed-size reads go through take, which throws without moving when too few bytes are left;
 * readString does not throw.
 */
#include "xcmplus/xcm_input_stream.h"

#include <cstring>

#include "xcmplus/exception.h"

namespace xcmplus {

XcmInputStream::XcmInputStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

const uint8_t* XcmInputStream::take(size_t count) {
  // position_ never exceeds size_, so this difference cannot wrap, while position_ + count could.
  if (count > size_ - position_) {
    throw Exception("read past the end of the payload");
  }
  const uint8_t* p = data_ + position_;
  position_ += count;
  return p;
}

uint8_t XcmInputStream::readU8() { return *take(1); }

uint16_t XcmInputStream::readU16() {
  const uint8_t* p = take(2);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t XcmInputStream::readU32() {
  const uint8_t* p = take(4);
  // Widening first keeps a high byte from being shifted into the sign bit of an int.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint64_t XcmInputStream::readU64() {
  const uint8_t* p = take(8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v = v << 8 | p[i];
  }
  return v;
}

float XcmInputStream::readF32() {
  uint32_t bits = readU32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void XcmInputStream::readBytes(void* out, size_t count) {
  const uint8_t* p = take(count);
  if (count) {
    std::memcpy(out, p, count);
  }
}

void XcmInputStream::skip(size_t count) { take(count); }

size_t XcmInputStream::readString(char* out, size_t capacity) {
  size_t available = size_ - position_;
  const uint8_t* start = data_ + position_;
  const void* nul = available ? std::memchr(start, 0, available) : nullptr;
  size_t textLength = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : available;
  size_t consumed = nul ? textLength + 1 : textLength;
  if (capacity > 0) {
    // One byte is kept for the terminator: hello with capacity 4 is stored as hel, yet all 6 bytes
    // including the NUL are consumed and returned as the count.
    size_t kept = textLength < capacity - 1 ? textLength : capacity - 1;
    if (kept) {
      std::memcpy(out, start, kept);
    }
    out[kept] = '\0';
  }
  position_ += consumed;
  return consumed;
}

}  // namespace xcmplus
