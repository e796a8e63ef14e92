#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xcmplus {

// A growable payload written in network byte order. Copyable; single-threaded.
class XcmOutputStream {
 public:
  XcmOutputStream() = default;

  XcmOutputStream& writeU8(uint8_t value);
  XcmOutputStream& writeU16(uint16_t value);
  XcmOutputStream& writeU32(uint32_t value);
  XcmOutputStream& writeU64(uint64_t value);
  XcmOutputStream& writeS32(int32_t value) { return writeU32(static_cast<uint32_t>(value)); }
  XcmOutputStream& writeF32(float value);
  XcmOutputStream& writeBytes(const void* data, size_t count);
  // The text and its terminating NUL.
  XcmOutputStream& writeString(const char* text);

  void clear() { bytes_.clear(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The payload of requests and timers that carry none.
inline const XcmOutputStream noPayload{};

}  // namespace xcmplus
