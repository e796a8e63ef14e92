/*
 * Keeps one displayed frame for playback tests and moves it when the test says so, not by a clock
 * of its own. Calls such as seek and setPlaybackSpeed just note what was asked; advance() then
 * applies it to the frame, which getFrameInfo and getCurrentFrame hand back. The notes are public
 * fields, so a test can check the requests as well as the resulting time. Calls outside that, such
 * as the ptz ones, do nothing or give a fixed answer.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "video/decode/decoded_video_frame.h"
#include "video/recording/recording_types.h"
#include "video/session/stream_setting.h"
#include "video/video_manager/speed_codes.h"
#include "video/video_manager/video.h"

namespace apptest {

// A video whose displayed frame follows the requests: a seek lands after a set latency (a frame
// later at the earliest), the time then runs at the speed the code gives. The test advances it
// per frame and hands it recording lists through the callbacks the session installed.
class ScriptedVideo final : public video::IVideo {
 public:
  // A new video shows time 0 with frame id 0 until show() or advance() changes it.
  ScriptedVideo() { std::memset(&frame, 0, sizeof frame); }

  video::DecodedVideoFrame frame;
  uint32_t state = 1;              // the stream setting last applied: 1 playback
  // Compared with the summed advance() times: with 100 and frames of 40 ms the sum goes 40, 80,
  // 120, so a seek lands on the third frame; with 0 it lands on the first.
  uint32_t latencyMs = 0;
  bool stalled = false;            // shows the same frame whatever is asked
  bool saveSucceeds = true;
  int saves = 0;
  int restores = 0;
  int32_t speed = 100;
  std::vector<uint64_t> seeks;
  std::vector<int32_t> speeds;
  video::StreamSetting source;
  video::VideoSliceCallback sliceCallback = nullptr;
  video::VideoEventCallback eventCallback = nullptr;
  void* eventUser = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> timeRanges;

  void show(uint64_t time) {
    frame.time90k = time;
    // The id grows even when the time stays the same, so each call counts as a new frame.
    ++frame.id;
  }
  // One frame of elapsed ms: a pending seek lands once its latency has passed, else the time
  // moves at the speed.
  void advance(uint32_t ms) {
    // Stalling also holds back a pending seek, as its waiting time does not grow either.
    if (stalled) return;
    if (pending_) {
      waitedMs_ += ms;
      // Until the latency is reached control falls through, and the old position keeps playing on
      // at the speed.
      if (waitedMs_ >= latencyMs) {
        pending_ = false;
        show(target_);
        return;
      }
    }
    const double factor = video::decodeSpeedValue(speed);
    // 90 units make a millisecond: at a factor of 1, 40 ms add 3600. The sum is made in double so
    // that one below zero can be noticed and held at 0, which the unsigned time could not show.
    const double t = static_cast<double>(frame.time90k) + factor * ms * 90.0;
    show(t > 0 ? static_cast<uint64_t>(t) : 0);
  }
  // A recording list as the provider hands it over (count so far 0: a full list).
  bool deliver(const std::vector<video::DeliveredSlice>& entries, uint32_t countSoFar = 0) {
    // The session must have installed its callbacks through setEventInfoCallback before this is
    // called; the result is whatever its slice callback returns.
    return sliceCallback(eventUser, nullptr, entries.data(), static_cast<uint32_t>(entries.size()), countSoFar);
  }

  const video::StreamSetting& getSource() const override { return source; }
  // The state object is left untouched; the test sees the call in saves and picks the result with
  // saveSucceeds.
  bool saveState(video::IVideoConnectionState&) override {
    ++saves;
    return saveSucceeds;
  }
  bool restoreState(video::IVideoConnectionState&) override {
    ++restores;
    return true;
  }
  video::RegionOfInterest getRegionOfInterest(uint32_t) const override { return video::DEFAULT_REGION_OF_INTEREST; }
  bool setRegionOfInterest(const video::RegionOfInterest&, bool, uint32_t) override { return false; }
  bool setTrackCount(uint32_t) override { return false; }
  void setStreamMode(uint32_t s, const video::StreamMode&) override { state = s; }
  // A second seek before the first has landed takes its place and starts the wait anew, yet both
  // stay in seeks.
  void seek(uint64_t time, const video::SeekOptions*) override {
    seeks.push_back(time);
    pending_ = true;
    waitedMs_ = 0;
    target_ = time;
  }
  void setSeekOptions(uint32_t) override {}
  void setPlaybackSpeed(int32_t code) override {
    speed = code;
    speeds.push_back(code);
  }
  void step(int32_t) override {}
  int32_t getPlaybackSpeed() const override { return speed; }
  void setEventInfoOption(bool) override {}
  uint32_t getConnectionState(video::StreamMode*) const override { return state; }
  bool isSessionFlagSet() const override { return false; }
  void setStateCallback(video::VideoStateCallback, void*) override {}
  void setPtzCallback(video::PtzPresetCallback, void*) override {}
  bool getFrameInfo(video::DecodedVideoFrame* out) override {
    *out = frame;
    return true;
  }
  const video::VcaShapeList* takeVcaFrame() override { return nullptr; }
  void setStreamFlag(uint8_t) override {}
  // Points at the live frame, so later advance() calls show through it, whereas getFrameInfo gives
  // a copy.
  const video::DecodedVideoFrame* getCurrentFrame() override { return &frame; }
  void setEventInfoCallback(video::VideoSliceCallback slices, video::VideoEventCallback events, void* user) override {
    sliceCallback = slices;
    eventCallback = events;
    eventUser = user;
  }
  void setEventTimeRange(uint32_t low, uint32_t high) override { timeRanges.push_back({low, high}); }
  bool startVcaSearch(uint32_t, uint32_t, const char*) override { return false; }
  uint32_t getVcaResultCount() const override { return 0; }
  void stopVcaSearch() override {}
  void setVcaResultCallback(video::ForensicSearchCallback, void*) override {}
  bool getFrameInfoBlock(uint8_t[32]) override { return false; }
  void ptzMoveToPosition(float, float, float, uint8_t, bool, bool) override {}
  void ptzSetZoomValue(float) override {}
  void ptzSetLensMode(uint8_t) override {}
  void ptzMoveContinuous(float, float, float, bool) override {}
  void ptzMoveContinuousFine(float, float, float, bool) override {}
  void ptzMoveContinuousScaled(float, float, float) override {}
  void ptzSendAuxCommand(uint32_t) override {}
  void ptzStorePreset(uint32_t) override {}
  void ptzSetPresetName(uint32_t, const char16_t*) override {}
  void ptzClearPreset(uint32_t) override {}
  void ptzRecallPreset(uint32_t) override {}
  bool ptzIsPresetDefined(uint32_t) const override { return false; }
  const video::PtzPreset* ptzGetPreset(uint32_t) const override { return nullptr; }
  uint32_t ptzGetPresetCount() const override { return 0; }
  bool ptzRequestPresetNames() override { return false; }
  uint32_t getSessionId() const override { return 7; }
  bool applyStreamMode(const video::StreamMode&) override { return true; }
  void getStreamMode(video::StreamMode*) override {}
  void requestExportAccounts() override {}
  void refreshExportAccountStates() override {}
  uint32_t startDeviceExport(video::DeviceExportManager*, uint32_t, uint32_t, const video::DeviceExportTarget&) override {
    return 0;
  }
  bool supportsDeviceExport() const override { return false; }
  bool getStreamStatistics(video::FeedStatistics*) override { return false; }
  void setTalkback(bool) override {}
  bool isTalkbackOpen() const override { return false; }
  void setDecoderFlag(uint8_t) override {}

 private:
  bool pending_ = false;
  uint32_t waitedMs_ = 0;
  uint64_t target_ = 0;
};

}  // namespace apptest
