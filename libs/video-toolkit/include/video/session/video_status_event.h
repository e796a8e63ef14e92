#pragma once

#include <cstdint>
#include <cstring>

namespace video {

// One status event of a video session, the same size for every kind: the kind, then at most 20
// bytes of values whose layout the kind gives.
struct VideoStatusEvent {
  enum Kind : uint32_t {
    Kind_StreamLeft = 0,
    Kind_Waiting = 1,           // posted by the video facade
    Kind_SessionAttached = 2,   // posted by the video facade
    Kind_Connecting = 3,
    Kind_Message4 = 4,
    Kind_ConnectionLost = 5,
    Kind_AccessDenied = 6,
    Kind_LoginRefused = 7,
    Kind_ConnectFailed = 8,
    Kind_Connected = 9,
    Kind_Speed = 10,
    Kind_ReplayInfo = 11,
    Kind_StreamMode = 13,
    Kind_ExportAccounts = 14,
    Kind_ExportAccountState = 15,
    Kind_ReplayCondition = 16,
    Kind_Busy = 17,
    Kind_DecoderStopped = 19,
    Kind_OtherVideoType = 20,
    Kind_DecoderFallback = 21,
    Kind_Starving = 22,
    Kind_Flowing = 23,
    Kind_Talkback = 24,
  };
  static constexpr uint32_t VALUE_BYTES = 20;

  uint32_t kind = 0;
  uint8_t values[VALUE_BYTES] = {};

  static VideoStatusEvent make(uint32_t kind) {
    VideoStatusEvent e;
    e.kind = kind;
    return e;
  }
  // Writes a value of the kind's layout at a byte offset.
  template <typename T>
  VideoStatusEvent& put(uint32_t offset, T value) {
    static_assert(sizeof(T) <= VALUE_BYTES);
    std::memcpy(values + offset, &value, sizeof(T));
    return *this;
  }
  template <typename T>
  T get(uint32_t offset) const {
    T value;
    std::memcpy(&value, values + offset, sizeof(T));
    return value;
  }
};
static_assert(sizeof(VideoStatusEvent) == 24);

}  // namespace video
