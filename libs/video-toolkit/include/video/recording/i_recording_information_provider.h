#pragma once

#include <cstdint>

#include "video/recording/recording_types.h"

namespace video {

class IXcmClient;

// Mode bits from the camera's firmware features.
enum RecordingInfoMode : uint32_t {
  RIM_LongDetails = 2,     // 16-byte detail entries and the 0xEEEEEEEE marker
  RIM_DetailLowBound = 4,  // with RIM_LongDetails: detail queries carry the window's low bound
};

// The recording cache and protocol logic of one session: asks the device which segments exist,
// a window at a time, and follows live changes.
class IRecordingInformationProvider {
 public:
  virtual ~IRecordingInformationProvider() = default;
  virtual void setCallback(RecordingSegmentCallback callback, void* context) = 0;
  virtual void attach(uint32_t timeoutMs, IXcmClient* adapter, uint32_t mode) = 0;
  virtual void detach() = 0;
  // The poll; now in performance-counter ticks. Main thread.
  virtual void requestRecordings(uint64_t now) = 0;
  virtual void stopUpdates() = 0;
  virtual void restartUpdates() = 0;
  virtual void startUpdates(uint32_t mode) = 0;
  // Non-zero: polls send list queries instead of detail queries.
  virtual void setOption(uint8_t option) = 0;
  virtual void setTimeRange(uint32_t low, uint32_t high) = 0;
  virtual void setSeekTime(uint32_t seconds) = 0;
};

}  // namespace video
