#pragma once

#include <cstdint>

#include "video/session/video_session_listener.h"

namespace video {

class IVideoEventInfoProvider;
class IExportController;
class IVcaSearchController;
class IPlaybackController;

// What a playback listener hears: kind (0 device status 3, 1 seek, 2 speed, 3 step, 4 ready report,
// 5 device status 1, 6 ready-report condition), whether the device reported it, and the value.
struct PlaybackEvent {
  enum Kind : uint32_t {
    Kind_DeviceStatus3 = 0,
    Kind_Seek = 1,
    Kind_Speed = 2,
    Kind_Step = 3,
    Kind_Ready = 4,
    Kind_DeviceStatus1 = 5,
    Kind_Condition = 6,
  };
  uint32_t kind;
  uint32_t fromDevice;
  int64_t value;
};
using PlaybackListener = void (*)(void* context, IPlaybackController* controller, const PlaybackEvent& event);

// Seek options: bits and a region {x, y, w, h}.
struct SeekOptions {
  enum Bits : uint16_t { Bit_Milliseconds = 1, Bit_Region = 2, Bit_StartPosition = 4 };
  uint16_t bits;
  uint16_t reserved[3];
  float region[4];
};
static_assert(sizeof(SeekOptions) == 24);

// Drives recorded video of one session: seek, speed (100 normal, 0 still, negative reverse),
// single steps and the start of replay at a saved position. Listeners are added and removed on
// the main thread; device reports reach them on the protocol library's threads.
class IPlaybackController : public IVideoSessionListener {
 public:
  static constexpr uint32_t MAX_LISTENERS = 4;
  using ListenerHandle = PlaybackListener*;

  ~IPlaybackController() override = default;
  virtual void seek(uint64_t time90k, const SeekOptions* options) = 0;
  virtual uint64_t getPosition() const = 0;
  virtual void setSpeed(int32_t speed) = 0;
  virtual void step(int32_t direction) = 0;
  virtual int32_t getSpeed() const = 0;
  virtual bool isAwaitingDevice() const = 0;
  virtual void startPlayback(uint64_t position90k, int32_t speed) = 0;
  virtual bool hasPosition() const = 0;
  virtual void setSeekOptions(uint16_t mask) = 0;
  virtual void update(uint64_t now) {}
  virtual IVideoEventInfoProvider* getRecordingInformationProvider() { return nullptr; }
  virtual IExportController* getExportController() { return nullptr; }
  virtual IVcaSearchController* getVcaSearchController() { return nullptr; }

  // Null when MAX_LISTENERS are held.
  ListenerHandle addListener(PlaybackListener callback, void* context);
  void removeListener(ListenerHandle handle);
  void notifyListeners(uint32_t kind, int64_t value, uint32_t fromDevice);

 private:
  PlaybackListener callbacks_[MAX_LISTENERS] = {};
  void* contexts_[MAX_LISTENERS] = {};
  uint32_t count_ = 0;
};

}  // namespace video
