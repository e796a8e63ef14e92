#pragma once

#include <cstdint>
#include <cstring>

namespace video {

// One status event of a session, delivered to its listeners on the main thread: the kind and at
// most 20 bytes of values, whose layout the kind gives.
struct VideoStatusEvent {
  static constexpr uint32_t MAX_VALUES = 20;

  uint32_t kind = 0;
  uint8_t values[MAX_VALUES] = {};

  // Values are copied in native byte order at the given offset.
  template <typename T>
  void setValue(uint32_t offset, T value) {
    static_assert(sizeof(T) <= MAX_VALUES);
    std::memcpy(values + offset, &value, sizeof(T));
  }
  template <typename T>
  T value(uint32_t offset) const {
    T out;
    std::memcpy(&out, values + offset, sizeof(T));
    return out;
  }
};
static_assert(sizeof(VideoStatusEvent) == 24);

}  // namespace video
