#pragma once

#include <cstdint>

namespace video {

// Flag bits of FrameMetadata::flags: one per field group, plus the subview-list mark.
enum FrameMetadataFlags : uint32_t {
  FMD_Time = 1,
  FMD_Sensor = 2,
  FMD_Orientation = 4,
  FMD_Mounting = 8,
  FMD_Position = 16,
  FMD_Rectangle = 32,
  FMD_Lens = 64,
  FMD_Crop = 128,
  FMD_GroupMask = 0xff,
  FMD_SubViewsComplete = 0x100,
};

struct LensMappingEntry {
  float angle;   // radians from the optical axis
  float radius;  // normalised image radius
};

// The metadata of one picture (or of one subview of it). A group's fields are meaningful only
// while its flag bit is set.
struct FrameMetadata {
  static constexpr uint32_t MAX_LENS_ENTRIES = 32;

  uint32_t ntpSeconds;
  uint32_t ntpFraction;
  int32_t zoneOffset;     // seconds
  uint64_t localTime90k;  // zone offset plus the NTP time, 90 kHz ticks since 2000
  float sensorValue1, sensorValue2, sensorValue3;
  uint32_t sensorTime1, sensorTime2;
  float pan, tilt;  // radians; pan in [0, 2pi), tilt in [-pi, pi)
  uint32_t orientationTime1, orientationTime2;
  float mountAngle1, mountAngle2, mountAngle3;
  float mountValue1, mountValue2, mountValue3;
  double position1, position2;
  double position3;
  float rectX0, rectY0, rectX1, rectY1;
  uint32_t rectTime1, rectTime2;
  float lensCentreX, lensCentreY;
  LensMappingEntry lensTable[MAX_LENS_ENTRIES];
  uint32_t lensCount;
  float lensMaxRadius;
  uint16_t cropX0, cropY0, cropX1, cropY1;  // units of 1/32768
  uint32_t flags;
};

struct SubViewMetadata {
  uint16_t subviewID;
  FrameMetadata metadata;
};

// Per-picture metadata block carried with every decoded and de-encapsulated frame: the main
// record and up to 16 subviews. A plain record; whoever holds it may use it on its own thread.
struct VideoFrameInfo {
  static constexpr int MAX_SUBVIEWS = 16;

  FrameMetadata metadata;
  SubViewMetadata subViews[MAX_SUBVIEWS];
  int32_t numSubViews;
  uint8_t isNew;

  // Every field zero, isNew 1.
  static void init(VideoFrameInfo& block);
  // Clears the main record's flag bits 0..8 and the subviews; isNew = 1.
  static void resetMetadata(VideoFrameInfo& block);
  // Reads the tag/length form. False when a subview item is too short (items before it stay
  // applied); nothing past length is ever read.
  static bool parseMetadata(VideoFrameInfo& block, const uint8_t* data, uint64_t length);
  // Takes over every group that the newer block carries; groups it lacks stay as they are.
  static void mergeMetadata(VideoFrameInfo& block, const VideoFrameInfo& newer);
  // True when the lens table reaches beyond 75 degrees from the axis (150 degrees across).
  static bool hasWideFieldOfView(const FrameMetadata& lens);
};

}  // namespace video
