#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devicesim {

// One analysed object as the device describes it, in the picture's pixel coordinates.
struct VcaSceneObject {
  uint32_t id;
  uint8_t classCode;   // 2 person, 3..7 further classes, others unknown
  int32_t x, y;        // top left of the box
  uint32_t width, height;
  // The outline, absolute points; the first is at (x + px, y + py) with px, py >= 0.
  std::vector<std::pair<int32_t, int32_t>> outline;
  // Where it stands on the earth (radians, altitude in metres), sent when geo is set.
  bool geo = false;
  double latitude = 0, longitude = 0;
  float altitude = 0;
};

struct VcaSceneFrame {
  uint16_t width;
  uint16_t height;
  std::vector<VcaSceneObject> objects;
};

// Encodes a frame's analytics metadata as RTP payloads of type 98 of at most maxPayload bytes: a
// frame header block (tag 1) and one object block (tag 4) per object, with a class field (type 6)
// and an outline field (type 18), and a position field (type 20, geographic only) for an object
// with a position. Fields longer than a fragment and blocks longer than a packet
// are sent in fragments. Thread-safe (no state).
std::vector<std::vector<uint8_t>> encodeVcaPayloads(const VcaSceneFrame& frame, size_t maxPayload);

// The payloads as RTP packets: running sequence numbers, the timestamp, the marker on the last.
std::vector<std::vector<uint8_t>> encodeVcaPackets(const VcaSceneFrame& frame, size_t maxPayload,
                                                   uint16_t& sequence, uint32_t timestamp,
                                                   uint32_t ssrc);

}  // namespace devicesim
