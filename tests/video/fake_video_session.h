/*
 * Records each posted event in arrival order and lets the test read them back, either as a copy or
 * as a count by kind. One mutex guards the list, because a worker thread may post while the test
 * polls. The remaining calls are inert: they start no work and call no callback.
 */
#pragma once

#include <mutex>
#include <vector>

#include "video/session/video_session.h"

// A session that only keeps the status events its parts post (from any thread).
class FakeVideoSession final : public video::IVideoSession {
 public:
  std::vector<video::VideoStatusEvent> events() const {
    // The copy is made under the lock, so the test can walk it while other threads go on posting.
    // A reference would dangle once push_back grew the vector.
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Counts from construction on, as nothing removes events; to see new ones, compare with an
  // earlier count.
  size_t count(uint32_t kind) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const video::VideoStatusEvent& e : events_) {
      // The comparison adds 1 or 0: for kinds 3, 5, 3 the count of 3 is 2.
      n += e.kind == kind;
    }
    return n;
  }

  void postTask(const video::VideoStatusEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  void setStreamSetting(const video::StreamSetting*) override {}
  void stop() override {}
  void restartTimer() override {}
  // setStreamSetting drops its argument, so this stays the default setting for the life of the
  // session.
  const video::StreamSetting& getStreamSetting() const override { return setting_; }
  void update(utils::IHeap*, uint64_t) override {}
  // The callback is not kept, so a listener hears nothing of posted events.
  bool addListener(video::VideoStatusCallback, void*) override { return false; }
  void removeListener(video::VideoStatusCallback, void*) override {}
  bool changeStreamSetting(uint32_t, const video::StreamMode&) override { return false; }
  bool isFlagSet() const override { return false; }
  uint32_t getSessionId() const override { return 0; }
  uint32_t getState(video::StreamMode*) const override { return 2; }
  video::IPlaybackController* getPlaybackController() override { return nullptr; }
  video::IVcaFrameHandler* getVcaFrameHandler() override { return nullptr; }
  video::IRegionOfInterestController* getRegionOfInterestController() override { return nullptr; }
  video::IPtzController* getPtzController() override { return nullptr; }
  bool restoreState(video::IVideoConnectionState&, bool) override { return false; }
  void saveState(video::IVideoConnectionState&) override {}
  void setStreamFlag(uint8_t) override {}
  bool feedRequestStreamMode(const video::StreamMode&, video::StreamModeCompletion, void*) override {
    return false;
  }
  video::StreamMode getStreamMode() override { return {}; }
  bool getFeedStatistics(video::FeedStatistics*) override { return false; }
  void setDecoderFlag(uint8_t) override {}
  const video::DecodedVideoFrame* getCurrentFrame() override { return nullptr; }
  bool getFrameInfo(video::DecodedVideoFrame*) override { return false; }
  bool recorderSupportsFeature() const override { return false; }
  void setTracks(const video::TrackTile*, uint32_t) override {}

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<video::VideoStatusEvent> events_;
  video::StreamSetting setting_;
};
