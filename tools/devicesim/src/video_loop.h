#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// A moving test pattern with a burnt-in clock and colour bars, encoded once and cut into RTP
// payloads (RFC 6184 for H.264, RFC 7798 for H.265, RFC 2435 for JPEG: quantisation tables in
// band, restart intervals of one block row). Immutable after it is made; shared by every stream.
struct VideoLoop {
  Codec codec;
  uint8_t payloadType;   // 35 H.264, 102 H.265, 26 JPEG
  uint16_t width;        // JPEG: rounded down to a multiple of 8
  uint16_t height;
  uint8_t fps;
  // Per frame, its packets' payloads; the last one of a frame carries the marker bit.
  std::vector<std::vector<std::vector<uint8_t>>> frames;
  // Metadata items every H.264 picture carries beside its time (the fisheye's lens, a PTZ
  // camera's orientation).
  std::vector<uint8_t> metadataItems;
};

// Made on first use for each profile (and PTZ view: null or the head's rest position is the
// pattern as drawn; or the fisheye camera's pattern with its lens; and whether the pictures report
// the view, as a PTZ camera's do) and kept for the process. Null with the reason when the encoder
// cannot be had.
std::shared_ptr<const VideoLoop> getVideoLoop(const StreamProfile& profile, uint32_t frameCount,
                                              std::string* error, const PtzPosition* view = nullptr,
                                              bool fisheye = false, bool reportsView = false);

// Cuts one Annex-B access unit into RTP payloads of at most maxPayload bytes.
void packetizeAccessUnit(Codec codec, const uint8_t* data, size_t size, size_t maxPayload,
                         std::vector<std::vector<uint8_t>>& packets);

}  // namespace devicesim
