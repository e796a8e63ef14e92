#pragma once

#include <cstdint>
#include <memory>

#include "video/decode/video_frame_pool.h"

namespace gfx {
class TexturePool;
}

namespace video {

struct FrameStatistics {
  uint64_t lastTime90k;
  float rateEstimate;
  float ratioDeviation;
  uint32_t meanStreamInterval;
  uint32_t streamIntervalDeviation;
  uint32_t framesCounted;
  uint32_t irregularFrames;
};

// Owns the 16 decoded frames of one video session and picks the one on screen. Producers call requestFrame, scheduleFrame and
// returnFrame from any thread; advanceScheduler, getFrameInfo, getCurrentFrame, the statistics
// and the reset run on the main thread, and so does the teardown of a producer whose frames have
// a release function (advanceScheduler calls it after leaving the scheduler's lock). Owned by the
// session.
class VideoFrameScheduler final : public VideoFramePool {
 public:
  static constexpr uint32_t NUM_FRAMES = 16;

  explicit VideoFrameScheduler(gfx::TexturePool* texturePool);
  ~VideoFrameScheduler() override;
  VideoFrameScheduler(const VideoFrameScheduler&) = delete;
  VideoFrameScheduler& operator=(const VideoFrameScheduler&) = delete;

  void resetScheduler(bool keepDisplayed) override;
  uint32_t returnFrames(DecodedVideoFrame* const* frames, uint32_t count) override;
  uint32_t invalidateExternalFrames(DecodedVideoFrame::ReleaseFunction function, void* context) override;
  DecodedVideoFrame* requestFrame(uint16_t width, uint16_t height) override;
  void returnFrame(DecodedVideoFrame* frame) override;
  void scheduleFrame(DecodedVideoFrame* frame, uint32_t mode) override;
  void getDisplayedFrameTime(uint64_t* out) override;
  bool isDisplayedFrame(const DecodedVideoFrame* frame) override;

  // True when another frame became displayed.
  bool advanceScheduler(uint64_t now);
  // A copy of the displayed frame; false when none or it has no size.
  bool getFrameInfo(DecodedVideoFrame* out);
  // The displayed frame or null; valid until the next advanceScheduler.
  const DecodedVideoFrame* getCurrentFrame();
  // False when the same destination already holds the current snapshot.
  bool getFrameStatistics(FrameStatistics* out);
  uint32_t queuedFrameCount();

  // a before b on the 64-bit counter, allowing for a wrap.
  static bool timeBefore(uint64_t a, uint64_t b);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace video
