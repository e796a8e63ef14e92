#pragma once

#include <cstdint>

#include "video/session/video_session_listener.h"

namespace video {

constexpr uint32_t PTZ_PRESET_COUNT = 8;
constexpr uint32_t PTZ_PRESET_NAME_UNITS = 20;   // 19 code units and the terminating 0

// One preset as the camera reported it. Values 3 and 4 are the largest finite float when unknown.
struct PtzPreset {
  uint32_t index;
  char16_t name[PTZ_PRESET_NAME_UNITS];
  float value3;
  float value4;
  uint8_t defined;
};

// Called once per preset in index order, then once more with (context, 0, null, 0, 0, true).
using PtzPresetCallback = void (*)(void* context, uint32_t index, const char16_t* name,
                                   float value3, float value4, bool defined);

// Steers a pan-tilt-zoom camera of a session. Main thread only.
class IPtzController : public IVideoSessionListener {
 public:
  // Sends the queued move when its time has come (performance-counter ticks).
  virtual void update(uint64_t now) = 0;
  // The last continuous-move values.
  virtual bool getPosition(float* pan, float* tilt, float* zoom) const = 0;
  // Radians and zoom units; flags bits 0..2 as the camera knows them.
  virtual void moveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1,
                              bool b2) = 0;
  virtual void setZoomValue(float value) = 0;
  virtual void setLensMode(uint8_t mode) = 0;
  // Pan and tilt in radians per second, zoom in steps.
  virtual void moveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) = 0;
  virtual void moveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) = 0;
  virtual void moveContinuousScaled(float pan, float tilt, float zoom) = 0;
  virtual void sendAuxCommand(uint32_t value) = 0;
  virtual void storePreset(uint32_t index) = 0;
  virtual void recallPreset(uint32_t index) = 0;
  virtual void setPresetName(uint32_t index, const char16_t* name) = 0;
  // Null for an index of PTZ_PRESET_COUNT or more.
  virtual const PtzPreset* getPreset(uint32_t index) const = 0;
  virtual bool isPresetDefined(uint32_t index) const = 0;
  virtual uint32_t getPresetCount() const = 0;
  virtual void clearPreset(uint32_t index) = 0;
  virtual void setCallback(PtzPresetCallback callback, void* context) = 0;
  // Asks the camera for every preset; false while a previous batch is pending.
  virtual bool requestPresetNames() = 0;
};

}  // namespace video
