/*
 * Reads per-frame camera metadata from a list of tagged big-endian items and folds newer records
 * into a tracked one. parseMetadata clears a block's group flags, then applyItem writes the items
 * it knows and sets or clears their flags; a subview item carries a nested list of the same form.
 * A group's values count only while its flag is set, because a reset or a short item clears the
 * flag and leaves the old values. mergeMetadata copies flagged groups alone, so groups absent from
 * the newer block survive. Parsed subviews lie in order of arrival, merged ones at the index of
 * their id.
 */
#include "video/video_frame_info.h"

#include <cmath>
#include <cstring>

#include "foundation/platform/wall_clock.h"
#include "video/deencap/big_endian.h"

namespace video {

namespace {

using deencap::readBE16;
using deencap::readBE32;
using deencap::readBE64;

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 2.0 * PI;
constexpr uint16_t TAG_SUBVIEW = 137;
constexpr uint16_t TAG_SUBVIEWS_COMPLETE = 255;

// Hundredths of a degree, counted the other way round, into [0, 2pi).
double reversedAngle(uint16_t hundredths) {
  // 9000 (90 degrees) gives 3pi/2, and 0 gives 0 because fmod folds 2pi back.
  double angle = std::fmod(TWO_PI - hundredths * (PI / 18000.0), TWO_PI);
  // Values above 360 degrees would otherwise leave a negative remainder.
  if (angle < 0) angle += TWO_PI;
  return angle;
}

// Needs a length of at least 4, or the subtractions below wrap; the caller demands 9.
void applyLens(FrameMetadata& r, const uint8_t* p, uint16_t length) {
  r.lensCount = 0;
  r.lensMaxRadius = 0;
  const uint32_t announced = readBE16(p);
  const uint32_t scale = readBE16(p + 2);
  const uint32_t pairBytes = 4 * announced;
  if (static_cast<uint32_t>(length) - 4 >= pairBytes) {
    // One slot is kept back for the origin entry added below, so out cannot exceed
    // MAX_LENS_ENTRIES.
    const uint32_t taken = announced < FrameMetadata::MAX_LENS_ENTRIES ? announced
                                                                       : FrameMetadata::MAX_LENS_ENTRIES - 1;
    uint32_t out = 0;
    // Makes the table start at (0, 0) when the first pair does not start at zero itself.
    if (taken > 0 && uint32_t{readBE16(p + 4)} * scale != 0) {
      r.lensTable[out++] = {0.0f, 0.0f};
    }
    for (uint32_t i = 0; i < taken; ++i) {
      const uint8_t* pair = p + 4 + 4 * i;
      const uint32_t product = uint32_t{readBE16(pair)} * scale;
      const float radius = static_cast<float>(readBE16(pair + 2) / 65536.0);
      // The product of two 16-bit values fits 32 bits. A value of 32768 with a scale of 256 gives
      // 2^23, which becomes 0.5.
      r.lensTable[out++] = {static_cast<float>(std::ldexp(static_cast<double>(product), -24)), radius};
      if (radius > r.lensMaxRadius) r.lensMaxRadius = radius;
    }
    r.lensCount = out;
    if (static_cast<uint32_t>(length) - 4 - pairBytes >= 8) {
      // Found behind all announced pairs, including those not taken. If it is absent, the centre
      // keeps its former value.
      const uint8_t* centre = p + 4 + pairBytes;
      // 16384 maps to 0 and 32768 to 0.5.
      r.lensCentreX = static_cast<float>(readBE32(centre) / 32768.0 - 0.5);
      r.lensCentreY = static_cast<float>(readBE32(centre + 4) / 32768.0 - 0.5);
    }
  }
  // Set even when the announced pairs do not fit; lensCount is then 0, and a merge passes that on.
  r.flags |= FMD_Lens;
}

// One item of tags 128..136 applied to a record; other tags are ignored.
void applyItem(FrameMetadata& r, uint16_t tag, const uint8_t* p, uint16_t length) {
  switch (tag) {
    case 128:
      // The pattern of all cases: an item too short for its mandatory part withdraws the group,
      // even if an earlier item had set it.
      if (length < 6) { r.flags &= ~FMD_Sensor; return; }
      r.sensorValue1 = readBE16(p);
      r.sensorValue2 = readBE16(p + 2);
      r.sensorValue3 = readBE16(p + 4);
      // The times are optional; without them the fields keep what they held before.
      if (length >= 14) {
        r.sensorTime1 = readBE32(p + 6);
        r.sensorTime2 = readBE32(p + 10);
      }
      r.flags |= FMD_Sensor;
      return;
    case 129: {
      if (length < 4) { r.flags &= ~FMD_Orientation; return; }
      r.pan = static_cast<float>(reversedAngle(readBE16(p)));
      double tilt = reversedAngle(readBE16(p + 2));
      // Moves the tilt into [-pi, pi): 35000 (350 degrees) becomes +10 degrees, 1000 becomes -10.
      if (tilt >= PI) tilt -= TWO_PI;
      r.tilt = static_cast<float>(tilt);
      if (length >= 12) {
        r.orientationTime1 = readBE32(p + 4);
        r.orientationTime2 = readBE32(p + 8);
      }
      r.flags |= FMD_Orientation;
      return;
    }
    case 130: {
      if (length < 20) { r.flags &= ~FMD_Mounting; return; }
      // A full turn is 65536 units, so 16384 is pi/2.
      constexpr double ANGLE_UNIT = TWO_PI / 65536.0;
      r.mountAngle1 = static_cast<float>(readBE16(p) * ANGLE_UNIT);
      r.mountAngle2 = static_cast<float>(readBE16(p + 2) * ANGLE_UNIT);
      r.mountAngle3 = static_cast<float>(readBE16(p + 4) * ANGLE_UNIT);
      // 16.16 fixed point: 0x00018000 is 1.5.
      r.mountValue1 = static_cast<float>(readBE32(p + 6) / 65536.0);
      r.mountValue2 = static_cast<float>(readBE32(p + 10) / 65536.0);
      r.mountValue3 = static_cast<float>(readBE32(p + 14) / 65536.0);
      r.flags |= FMD_Mounting;
      return;
    }
    case 132: {
      if (length < 9) { r.flags &= ~FMD_Time; return; }
      r.ntpSeconds = readBE32(p);
      r.ntpFraction = readBE32(p + 4);
      r.zoneOffset = static_cast<int8_t>(p[8]) * 900;
      const uint64_t ntp = (uint64_t{r.ntpSeconds} << 32) | r.ntpFraction;
      // The zone byte counts quarter hours. A negative offset becomes a large unsigned number, and
      // the wrapping addition then subtracts it: -4 moves the time back by 3600 * 90000 ticks.
      r.localTime90k = sys::ntpToTicks(ntp) + static_cast<uint64_t>(int64_t{r.zoneOffset} * 90000);
      r.flags |= FMD_Time;
      return;
    }
    case 133:
      if (length < 8) { r.flags &= ~FMD_Rectangle; return; }
      // 32768 stands for 1.0, so values up to just below 2 are possible.
      r.rectX0 = static_cast<float>(readBE16(p) / 32768.0);
      r.rectY0 = static_cast<float>(readBE16(p + 2) / 32768.0);
      r.rectX1 = static_cast<float>(readBE16(p + 4) / 32768.0);
      r.rectY1 = static_cast<float>(readBE16(p + 6) / 32768.0);
      if (length >= 16) {
        r.rectTime1 = readBE32(p + 8);
        r.rectTime2 = readBE32(p + 12);
      }
      r.flags |= FMD_Rectangle;
      return;
    case 134:
      // This check also protects the unsigned length arithmetic in applyLens.
      if (length < 9) { r.flags &= ~FMD_Lens; return; }
      applyLens(r, p, length);
      return;
    case 135:
      if (length < 21) { r.flags &= ~FMD_Position; return; }
      // Fixed point with 62 fraction bits: 2^62 gives 1.0.
      r.position1 = std::ldexp(static_cast<double>(readBE64(p)), -62);
      r.position2 = std::ldexp(static_cast<double>(readBE64(p + 8)), -62);
      r.position3 = readBE32(p + 16) / 65536.0;
      r.flags |= FMD_Position;
      return;
    case 136:
      if (length < 8) { r.flags &= ~FMD_Crop; return; }
      r.cropX0 = readBE16(p);
      r.cropY0 = readBE16(p + 2);
      r.cropX1 = readBE16(p + 4);
      r.cropY1 = readBE16(p + 6);
      r.flags |= FMD_Crop;
      return;
    default:
      return;
  }
}

// Copies every group that src carries into dst; the other groups of dst stay.
void mergeRecord(FrameMetadata& dst, const FrameMetadata& src) {
  // The mask keeps flags that are not groups, such as FMD_SubViewsComplete, out of dst.
  const uint32_t groups = src.flags & FMD_GroupMask;
  if (groups & FMD_Time) {
    dst.ntpSeconds = src.ntpSeconds;
    dst.ntpFraction = src.ntpFraction;
    dst.zoneOffset = src.zoneOffset;
    dst.localTime90k = src.localTime90k;
  }
  if (groups & FMD_Sensor) {
    dst.sensorValue1 = src.sensorValue1;
    dst.sensorValue2 = src.sensorValue2;
    dst.sensorValue3 = src.sensorValue3;
    dst.sensorTime1 = src.sensorTime1;
    dst.sensorTime2 = src.sensorTime2;
  }
  if (groups & FMD_Orientation) {
    dst.pan = src.pan;
    dst.tilt = src.tilt;
    dst.orientationTime1 = src.orientationTime1;
    dst.orientationTime2 = src.orientationTime2;
  }
  if (groups & FMD_Mounting) {
    dst.mountAngle1 = src.mountAngle1;
    dst.mountAngle2 = src.mountAngle2;
    dst.mountAngle3 = src.mountAngle3;
    dst.mountValue1 = src.mountValue1;
    dst.mountValue2 = src.mountValue2;
    dst.mountValue3 = src.mountValue3;
  }
  if (groups & FMD_Position) {
    dst.position1 = src.position1;
    dst.position2 = src.position2;
    dst.position3 = src.position3;
  }
  if (groups & FMD_Rectangle) {
    dst.rectX0 = src.rectX0;
    dst.rectY0 = src.rectY0;
    dst.rectX1 = src.rectX1;
    dst.rectY1 = src.rectY1;
    dst.rectTime1 = src.rectTime1;
    dst.rectTime2 = src.rectTime2;
  }
  if (groups & FMD_Lens) {
    dst.lensCentreX = src.lensCentreX;
    dst.lensCentreY = src.lensCentreY;
    dst.lensCount = src.lensCount;
    dst.lensMaxRadius = src.lensMaxRadius;
    // Bounds the copy to the table even if the count in src is larger.
    const uint32_t count = src.lensCount < FrameMetadata::MAX_LENS_ENTRIES ? src.lensCount
                                                                           : FrameMetadata::MAX_LENS_ENTRIES;
    std::memcpy(dst.lensTable, src.lensTable, sizeof(LensMappingEntry) * count);
  }
  if (groups & FMD_Crop) {
    dst.cropX0 = src.cropX0;
    dst.cropY0 = src.cropY0;
    dst.cropX1 = src.cropX1;
    dst.cropY1 = src.cropY1;
  }
  dst.flags |= groups;
}

}  // namespace

void VideoFrameInfo::init(VideoFrameInfo& block) {
  // Zeroing clears all flags, so no group counts as present.
  std::memset(&block, 0, sizeof(block));
  block.isNew = 1;
}

void VideoFrameInfo::resetMetadata(VideoFrameInfo& block) {
  // The values themselves stay in place; clearing the flags is enough to make them void.
  block.metadata.flags &= ~uint32_t{FMD_GroupMask | FMD_SubViewsComplete};
  block.numSubViews = 0;
  block.isNew = 1;
}

// Returns false only for a subview item that is too short. An item running past the end stops the
// parse with true, and what was read before it is kept.
bool VideoFrameInfo::parseMetadata(VideoFrameInfo& block, const uint8_t* data, uint64_t length) {
  resetMetadata(block);
  uint64_t pos = 0;
  // pos never exceeds length, because an item is checked before pos moves past it; the unsigned
  // difference cannot wrap.
  while (length - pos >= 4) {
    const uint16_t tag = readBE16(data + pos);
    const uint16_t itemLength = readBE16(data + pos + 2);
    const uint8_t* payload = data + pos + 4;
    if (itemLength > length - pos - 4) return true;
    pos += 4 + uint64_t{itemLength};
    if (tag == TAG_SUBVIEW) {
      // Further subviews are skipped once the slots are full; pos is already behind the item.
      if (block.numSubViews >= MAX_SUBVIEWS) continue;
      if (itemLength < 7) return false;
      SubViewMetadata& sub = block.subViews[block.numSubViews++];
      sub.subviewID = readBE16(payload);
      // The slot may hold groups of an earlier frame, which must not pass for new ones.
      sub.metadata.flags &= ~uint32_t{FMD_GroupMask};
      uint32_t nested = 2;
      while (itemLength - nested >= 4) {
        const uint16_t nestedTag = readBE16(payload + nested);
        const uint16_t nestedLength = readBE16(payload + nested + 2);
        // A nested item that overruns ends this subview alone; the outer list goes on at pos.
        if (nestedLength > itemLength - nested - 4) break;
        applyItem(sub.metadata, nestedTag, payload + nested + 4, nestedLength);
        nested += 4 + nestedLength;
      }
    } else if (tag == TAG_SUBVIEWS_COMPLETE) {
      block.metadata.flags |= FMD_SubViewsComplete;
    } else {
      applyItem(block.metadata, tag, payload, itemLength);
    }
  }
  return true;
}

// With subviews already tracked and a newer list not marked complete, matching slots are updated
// group by group. Otherwise the newer list replaces the tracked one.
void VideoFrameInfo::mergeMetadata(VideoFrameInfo& block, const VideoFrameInfo& newer) {
  mergeRecord(block.metadata, newer.metadata);
  const int newerCount = newer.numSubViews < MAX_SUBVIEWS ? newer.numSubViews : MAX_SUBVIEWS;
  // Subview ids come from the camera: an id without a matching slot is skipped, never trusted.
  if (!(newer.metadata.flags & FMD_SubViewsComplete) && block.numSubViews > 0) {
    for (int i = 0; i < newerCount; ++i) {
      const SubViewMetadata& sub = newer.subViews[i];
      if (sub.subviewID >= block.numSubViews || sub.subviewID >= MAX_SUBVIEWS) continue;
      SubViewMetadata& tracked = block.subViews[sub.subviewID];
      // A slot can lack its own id when the list that set numSubViews did not contain it.
      if (tracked.subviewID != sub.subviewID) continue;
      mergeRecord(tracked.metadata, sub.metadata);
    }
  } else {
    for (int i = 0; i < newerCount; ++i) {
      const SubViewMetadata& sub = newer.subViews[i];
      // The ids must fill 0 to newerCount - 1: of two subviews, ids 1 and 0 go to slots 1 and 0,
      // and an id of 2 is dropped.
      if (sub.subviewID >= newerCount) continue;
      block.subViews[sub.subviewID] = sub;
    }
    block.numSubViews = newerCount;
  }
  block.isNew = 0;
}

// Relies on the last table entry having the largest angle. The limit is about 2.618, or 150
// degrees in radians, so a last angle of 1.4 passes and 1.3 does not.
bool VideoFrameInfo::hasWideFieldOfView(const FrameMetadata& lens) {
  if (lens.lensCount == 0 || lens.lensCount > FrameMetadata::MAX_LENS_ENTRIES) return false;
  return 2.0 * lens.lensTable[lens.lensCount - 1].angle > 2.6179938155736564;
}

}  // namespace video
