#pragma once

#include <cstdint>

#include "video/video_frame_info.h"

namespace rhi {
struct Texture;
}

namespace video {

// One decoded picture on the graphics device. Owned by a frame scheduler's pool or by a decoder
// (external frames, with a release function); whoever holds it at the time may fill it.
struct DecodedVideoFrame {
  enum Flags : uint32_t {
    Flag_Region = 1,
    Flag_Orientation = 2,
    Flag_Key = 4,
    Flag_Type8 = 8,
    Flag_Type16 = 16,
    // A live picture: once a later one is due by the next display tick, it is given back
    // unshown rather than held to show a tick of its own.
    Flag_Live = 0x20000000,
    Flag_DisplayTimeGiven = 0x40000000,
    Flag_Discontinuity = 0x80000000,
  };
  using ReleaseFunction = void (*)(void* context, DecodedVideoFrame* frame);

  uint64_t id;
  uint64_t time90k;  // wall clock, 90 kHz
  uint32_t streamTimestamp;
  uint64_t arrivalTime;  // performance counter
  uint64_t streamTime;   // performance counter ticks of stream time
  uint64_t outputTime;
  uint64_t displayTime;
  uint32_t flags;
  uint32_t aspectY, aspectX;
  uint16_t width, height;
  // 2: pool frame with two textures of its own (luma, interleaved signed chroma); 3: a decoder's
  // planar picture, its Y, U and V planes wrapped in place (U in texturePlaneChroma).
  uint32_t planeLayout;
  rhi::Texture* texturePlane;
  rhi::Texture* texturePlaneChroma;
  rhi::Texture* texturePlaneChroma2;  // V of a three-plane frame, else null
  float lumaRect[4];
  float chromaRect[4];
  float region[4];       // centre x, centre y, width, height
  float orientation[4];  // pan, tilt, focal ratio x, focal ratio y
  uint64_t orientationTime;
  VideoFrameInfo metadata;
  uint32_t kind;
  void* releaseContext;
  uint32_t releaseIndex;
  ReleaseFunction releaseFunction;
  // The conversion's colour space (gfx::ColorSpace values 1 to 6); other values take the default.
  uint32_t colorSpace;
};

}  // namespace video
