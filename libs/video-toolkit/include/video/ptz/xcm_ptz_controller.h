#pragma once

#include <atomic>
#include <cstdint>

#include "video/ptz/i_ptz_controller.h"
#include "xcmplus/xcm_client.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace video {

// PTZ over the device protocol, through a copy of the camera's (or its recorder's) client bound
// to the camera's line. Moves wait in a queue of one and leave on the next update. Main thread,
// except preset replies, which run on the protocol library's threads. Made by the session and
// destroyed through the heap it was made from.
class XcmPtzController final : public IPtzController {
 public:
  static constexpr uint32_t MAX_BUFFER_SIZE = 1024;
  static constexpr uint32_t PTZ_COMMAND = 0x09a50c31;
  // Performance-counter ticks between two sends.
  static constexpr uint64_t SEND_SPACING = 41;

  static XcmPtzController* create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                  const xcmplus::XcmClient& client, uint16_t line);
  static void destroy(XcmPtzController* controller);

  XcmPtzController(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                   const xcmplus::XcmClient& client, uint16_t line);
  ~XcmPtzController() override;
  XcmPtzController(const XcmPtzController&) = delete;
  XcmPtzController& operator=(const XcmPtzController&) = delete;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connectionFlag) override;
  void update(uint64_t now) override;
  bool getPosition(float* pan, float* tilt, float* zoom) const override;
  void moveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1,
                      bool b2) override;
  void setZoomValue(float value) override;
  void setLensMode(uint8_t mode) override;
  void moveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) override;
  void moveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) override;
  void moveContinuousScaled(float pan, float tilt, float zoom) override;
  void sendAuxCommand(uint32_t value) override;
  void storePreset(uint32_t index) override;
  void recallPreset(uint32_t index) override;
  void setPresetName(uint32_t index, const char16_t* name) override;
  const PtzPreset* getPreset(uint32_t index) const override;
  bool isPresetDefined(uint32_t index) const override;
  uint32_t getPresetCount() const override;
  void clearPreset(uint32_t index) override;
  void setCallback(PtzPresetCallback callback, void* context) override;
  bool requestPresetNames() override;

  // The queued command word (0: nothing queued) and its payload.
  uint32_t queuedCommand() const { return queuedCommand_; }
  const uint8_t* queuedPayload() const { return buffer_; }
  uint32_t queuedPayloadSize() const { return writePosition_; }
  bool isOrientationSet() const { return orientation_.load(std::memory_order_acquire); }
  // The orientation reply: the camera reports pan and tilt the other way round.
  void setOrientation() { orientation_.store(true, std::memory_order_release); }
  // Main thread: hands the preset records to the preset callback, then the end mark.
  void deliverPresets();

  // The preset records, written by the query replies.
  struct PresetTable {
    sys::TaskQueueManaged* mainQueue;
    XcmPtzController* owner;
    std::atomic<int32_t> pending{0};   // replies still awaited
    PtzPreset presets[PTZ_PRESET_COUNT];
  };

 private:
  void beginPayload();
  void write(const void* data, uint32_t size);
  void writeU8(uint8_t value);
  void writeU16(uint16_t value);
  void queueContinuous(uint8_t action, uint8_t pan, uint8_t tilt, uint8_t zoom);
  void resetPresets();

  utils::IHeap* heap_;
  float pan_ = 0, tilt_ = 0, zoom_ = 0;              // last continuous move
  float finePan_ = 0, fineTilt_ = 0, fineZoom_ = 0;  // last fine move
  PresetTable presetTable_;
  PtzPresetCallback callback_ = nullptr;
  void* callbackContext_ = nullptr;
  bool* destroyedFlag_ = nullptr;   // set while presets are handed out; the destructor marks it
  uint32_t queuedCommand_ = 0;                       // main thread only
  uint8_t buffer_[MAX_BUFFER_SIZE] = {};
  uint32_t writePosition_ = 0;
  uint64_t lastSend_ = 0;
  xcmplus::XcmClient* client_;                       // points at ownClient_
  xcmplus::XcmClient ownClient_;
  std::atomic<bool> orientation_{false};             // set by the orientation reply
};

}  // namespace video
