#pragma once

#include <cstdint>

#include "video/decode/decoded_video_frame.h"

namespace video {

// Where producers take frames from and hand filled frames back to for display.
class VideoFramePool {
 public:
  enum ScheduleMode : uint32_t { Mode_Now = 0, Mode_AtDisplayTime = 1 };

  virtual ~VideoFramePool() = default;
  virtual void resetScheduler(bool keepDisplayed) = 0;
  virtual uint32_t returnFrames(DecodedVideoFrame* const* frames, uint32_t count) = 0;
  // Frames whose release function equals the given one (any when null) and whose context matches.
  virtual uint32_t invalidateExternalFrames(DecodedVideoFrame::ReleaseFunction function, void* context) = 0;
  virtual DecodedVideoFrame* requestFrame(uint16_t width, uint16_t height) = 0;
  virtual void returnFrame(DecodedVideoFrame* frame) = 0;
  virtual void scheduleFrame(DecodedVideoFrame* frame, uint32_t mode) = 0;
  virtual void getDisplayedFrameTime(uint64_t* out) = 0;
  virtual bool isDisplayedFrame(const DecodedVideoFrame* frame) = 0;
};

}  // namespace video
