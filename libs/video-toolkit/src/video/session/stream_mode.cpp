/*
 * Works out which stream modes a camera can deliver and picks one for a request. The full path is
 * resolveForDevice: it finds the serving device, which is the managing recorder if there is one
 * and otherwise the camera, has getSupportedStreamModes build two 16-bit mode sets from the device
 * details, and lets negotiate match the wanted mode against them. A mode can also be packed into a
 * status event and read back.
 */
#include "video/session/stream_mode.h"

#include "video/device/device.h"
#include "video/device_details.h"
#include "video/session/stream_setting.h"
#include "xcmplus/xcmutils.h"

namespace video {

namespace {

constexpr uint32_t MODE_ALL_FAST = StreamMode::Mode_Jpeg | StreamMode::Mode_2 | StreamMode::Mode_4 | StreamMode::Mode_8000;

// The highest mode bit from 2 to 0x4000 among the primary modes; JPEG and 0x8000 are never
// picked by default.
uint16_t highestDefaultMode(uint32_t primary) {
  // Scans from the top bit down, so a primary set of 0x0006 gives 4; 0 means that no candidate bit
  // was set.
  for (uint32_t bit = 0x4000; bit >= 2; bit >>= 1) {
    if (primary & bit) return static_cast<uint16_t>(bit);
  }
  return 0;
}

}  // namespace

Device* managingRecorder(Device* camera) {
  if (!camera) return nullptr;
  const DeviceManagementInfo* info = camera->getManagementInfo();
  return info ? info->manager : nullptr;
}

Device* servingDevice(Device* camera) {
  Device* recorder = managingRecorder(camera);
  return recorder ? recorder : camera;
}

VideoStatusEvent StreamMode::toStatusRecord() const {
  VideoStatusEvent e = VideoStatusEvent::make(VideoStatusEvent::Kind_StreamMode);
  e.put<uint16_t>(0, mode);
  // The product is truncated, so 0.5 is stored as 32767. These 16 bits carry no sign, which is why
  // a negative value is marked in the flags as well.
  e.put<uint16_t>(2, static_cast<uint16_t>(static_cast<int32_t>(tweakParam * 65535.0f)));
  e.put<uint32_t>(4, flags | (tweakParam < 0 ? Flag_NoTweak : 0u));
  return e;
}

StreamMode StreamMode::fromStatusRecord(const VideoStatusEvent& record) {
  StreamMode m;
  m.mode = record.get<uint16_t>(0);
  m.flags = record.get<uint32_t>(4);
  m.tweakParam = m.flags == Flag_NoTweak ? -1.0f : static_cast<float>(record.get<uint16_t>(2) / 65535.0);
  return m;
}

StreamMode StreamMode::negotiate(const StreamMode& wanted, uint32_t supported, uint32_t networkMode) {
  const uint32_t primary = supported & 0xffff;
  const uint32_t secondary = supported >> 16;
  if (wanted.mode != 0 && (primary & wanted.mode)) {
    StreamMode m = wanted;
    if (m.mode == Mode_2) {
      // A wanted Mode_2 keeps its tweak only if the secondary set has Mode_2 too; a negative tweak
      // then becomes 1.0.
      if (!(secondary & Mode_2)) {
        m.flags |= Flag_NoTweak;
        m.tweakParam = -1.0f;
      } else if (m.tweakParam < 0) {
        m.tweakParam = 1.0f;
      }
    }
    return m;
  }
  StreamMode m;
  // Reached when no mode was named or the named one is not in the primary set. A named one passes
  // its tweak on to the replacement and skips the choice by network mode below.
  m.tweakParam = wanted.mode ? wanted.tweakParam : 1.0f;
  m.flags = 0;
  m.mode = highestDefaultMode(primary);
  if (wanted.mode != 0) return m;
  if ((primary & Mode_8000) && networkMode == 1) {
    m.mode = Mode_8000;
    m.tweakParam = 0;
  } else if ((primary & Mode_2) && networkMode == 0) {
    m.mode = Mode_2;
    m.tweakParam = 1.0f;
  }
  return m;
}

StreamMode StreamMode::resolveForDevice(const StreamMode& wanted, const StreamSetting& setting, uint32_t state) {
  Device* serving = servingDevice(setting.camera);
  return negotiate(wanted, getSupportedStreamModes(setting, state, 2), serving ? serving->getNetworkMode() : 0);
}

uint32_t getSupportedStreamModes(const StreamSetting& setting, uint32_t state, uint32_t flags) {
  Device* camera = setting.camera;
  Device* serving = servingDevice(camera);
  // A null camera ends here, before the calls on it below.
  if (!serving) return 0;
  DeviceDetails cameraDetails;
  uint16_t width = 0, height = 0;
  if (camera->getGatheredDetails(cameraDetails)) {
    width = cameraDetails.maxWidth;
    height = cameraDetails.maxHeight;
  }
  DeviceDetails details;
  if (!serving->getGatheredDetails(details)) return 0;
  if (serving == camera || camera->getSnapshotUrl(nullptr, nullptr, 0, false)) flags |= 2;
  uint32_t primary = StreamMode::Mode_2;
  uint32_t secondary = 0;
  if (state == 0 && (flags & 2)) {
    primary |= StreamMode::Mode_Jpeg;
    secondary = StreamMode::Mode_Jpeg;
  }
  // Replaces both sets built above instead of adding to them. If the camera's own details could
  // not be read, width and height are still 0 here.
  if (details.countA != 0 && (xcmutils::selectResolutionCode(width, height, details) & 0xff) == 1) {
    primary = MODE_ALL_FAST;
    secondary = StreamMode::Mode_Jpeg | StreamMode::Mode_4;
  }
  if (flags & 1) secondary |= StreamMode::Mode_2;
  // Has to come last, as it also takes out the Mode_2 that flag 1 has just added.
  if (details.firmwareFlagB == 0) {
    primary &= ~uint32_t{StreamMode::Mode_2};
    secondary &= ~uint32_t{StreamMode::Mode_2};
  }
  return secondary << 16 | primary;
}

}  // namespace video
