#pragma once

#include <chrono>
#include <cstdint>

namespace devicesim {

// The simulated devices' recording clock counts seconds since 2000-01-01 00:00 UTC, as the
// protocol's positions and the client's export seconds do. Pictures carry the time of day as
// NTP time, which the metadata SEI writes from Unix milliseconds.
constexpr uint32_t UNIX_SECONDS_AT_2000 = 946684800;

inline double unixMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline double recordingNowMs() { return unixMs() - UNIX_SECONDS_AT_2000 * 1000.0; }

inline uint32_t recordingNow() { return static_cast<uint32_t>(recordingNowMs() / 1000.0); }

// The Unix time of a recording moment.
inline double unixMsOfRecording(double recordingMs) { return recordingMs + UNIX_SECONDS_AT_2000 * 1000.0; }

}  // namespace devicesim
