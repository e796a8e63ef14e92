/*
 * Gives an image pane a video whose frame, speed, stream mode and connection state come from
 * public fields, and records the calls that matter to the tests. The pane registers its callbacks
 * here; the test then plays the camera by calling send and report, which go straight to them.
 * Commands do not alter the reported state, except that a playback speed is kept and read back.
 */
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "video/decode/decoded_video_frame.h"
#include "video/session/stream_setting.h"
#include "video/export/device_account.h"
#include "video/export/i_export_controller.h"
#include "video/video_manager/video.h"

namespace panetest {

// The video facade as an image pane sees it: the frame the test sets, the callbacks the pane
// registers (so the test can send events and pre-position reports through them), and a log of
// the calls that reach the camera.
class FakePaneVideo final : public video::IVideo {
 public:
  // The frame starts as zero bytes, so a test that sets only some fields hands out no
  // indeterminate values.
  FakePaneVideo() { std::memset(&frame, 0, sizeof(frame)); }

  video::DecodedVideoFrame frame;
  // Decides for both ways of getting the frame whether there is one.
  bool hasFrame = false;
  // Counts getFrameInfo alone, with or without a frame.
  int frameQueries = 0;
  int32_t playbackSpeed = 100;
  video::StreamSetting source;
  video::StreamMode streamMode{};
  uint32_t connectionState = 0;
  std::vector<std::string> calls;
  std::vector<uint32_t> seekMasks;
  std::vector<video::StreamMode> appliedModes;
  video::VideoStateCallback stateCallback = nullptr;
  void* stateContext = nullptr;
  video::PtzPresetCallback ptzCallback = nullptr;
  void* ptzContext = nullptr;
  // Device exports asked for: {start, end, account index}; answered with the handle below, or by
  // the export controller when the test gives one.
  std::vector<std::vector<uint32_t>> deviceExports;
  // The answer to startDeviceExport as long as no controller is set.
  uint32_t deviceExportHandle = 0;
  // Not owned. When set, it receives the request and its answer is returned in place of the fixed
  // handle.
  video::IExportController* exportController = nullptr;
  int accountRequests = 0;
  bool savesState = false;  // lending needs a saved state

  // Does nothing until a callback is registered. The fake passes itself as the video, so a pane
  // can compare it with the one it holds.
  void send(const video::VideoStatusEvent& event) {
    if (stateCallback) stateCallback(stateContext, this, event);
  }
  // The two positions are fixed at 1 and 2; a test chooses the index, the name and whether the
  // preset is defined.
  void report(uint32_t index, const char16_t* name, bool defined) {
    if (ptzCallback) ptzCallback(ptzContext, index, name, 1.0f, 2.0f, defined);
  }

  const video::StreamSetting& getSource() const override { return source; }
  // Writes nothing into the state and only answers as the test has set it.
  bool saveState(video::IVideoConnectionState&) override { return savesState; }
  bool restoreState(video::IVideoConnectionState&) override { return false; }
  video::RegionOfInterest getRegionOfInterest(uint32_t) const override { return video::DEFAULT_REGION_OF_INTEREST; }
  bool setRegionOfInterest(const video::RegionOfInterest&, bool, uint32_t) override { return true; }
  bool setTrackCount(uint32_t) override { return false; }
  // Notes the state number and drops the mode. Modes can be checked through applyStreamMode, which
  // keeps them.
  void setStreamMode(uint32_t state, const video::StreamMode&) override {
    calls.push_back("setStreamMode " + std::to_string(state));
  }
  void seek(uint64_t, const video::SeekOptions*) override {}
  void setSeekOptions(uint32_t mask) override { seekMasks.push_back(mask); }
  void setPlaybackSpeed(int32_t speed) override { playbackSpeed = speed; }
  void step(int32_t) override {}
  int32_t getPlaybackSpeed() const override { return playbackSpeed; }
  void setEventInfoOption(bool) override {}
  uint32_t getConnectionState(video::StreamMode*) const override { return connectionState; }
  bool isSessionFlagSet() const override { return false; }
  // There is one place for the callback: a new registration replaces the old one, and null ends
  // the reports.
  void setStateCallback(video::VideoStateCallback callback, void* context) override {
    stateCallback = callback;
    stateContext = context;
  }
  void setPtzCallback(video::PtzPresetCallback callback, void* context) override {
    ptzCallback = callback;
    ptzContext = context;
  }
  // The query is counted before the check. Without a frame the output is left untouched; with one
  // the caller gets a copy, which later changes by the test do not reach.
  bool getFrameInfo(video::DecodedVideoFrame* out) override {
    ++frameQueries;
    if (!hasFrame) return false;
    *out = frame;
    return true;
  }
  const video::VcaShapeList* takeVcaFrame() override { return nullptr; }
  void setStreamFlag(uint8_t) override {}
  // Hands out the field itself and no copy, so a change by the test shows through a pointer the
  // pane has kept.
  const video::DecodedVideoFrame* getCurrentFrame() override { return hasFrame ? &frame : nullptr; }
  void setEventInfoCallback(video::VideoSliceCallback, video::VideoEventCallback, void*) override {}
  void setEventTimeRange(uint32_t, uint32_t) override {}
  bool startVcaSearch(uint32_t, uint32_t, const char*) override { return false; }
  uint32_t getVcaResultCount() const override { return 0; }
  void stopVcaSearch() override {}
  void setVcaResultCallback(video::ForensicSearchCallback, void*) override {}
  // The 32 bytes are cleared even though the answer is false, so the caller's buffer has defined
  // contents.
  bool getFrameInfoBlock(uint8_t out[32]) override {
    std::memset(out, 0, 32);
    return false;
  }
  void ptzMoveToPosition(float, float, float, uint8_t, bool, bool) override {}
  void ptzSetZoomValue(float) override {}
  void ptzSetLensMode(uint8_t) override {}
  // Logged without its values. The fine and the scaled moves leave no entry, so a test can tell
  // that this variant was used.
  void ptzMoveContinuous(float, float, float, bool) override { calls.push_back("ptzMoveContinuous"); }
  void ptzMoveContinuousFine(float, float, float, bool) override {}
  void ptzMoveContinuousScaled(float, float, float) override {}
  void ptzSendAuxCommand(uint32_t) override {}
  // The preset commands log their index only. They define nothing: the queries below go on
  // answering that there are no presets.
  void ptzStorePreset(uint32_t index) override { calls.push_back("store " + std::to_string(index)); }
  void ptzSetPresetName(uint32_t index, const char16_t*) override { calls.push_back("name " + std::to_string(index)); }
  void ptzClearPreset(uint32_t index) override { calls.push_back("clear " + std::to_string(index)); }
  void ptzRecallPreset(uint32_t index) override { calls.push_back("recall " + std::to_string(index)); }
  bool ptzIsPresetDefined(uint32_t) const override { return false; }
  const video::PtzPreset* ptzGetPreset(uint32_t) const override { return nullptr; }
  uint32_t ptzGetPresetCount() const override { return 0; }
  // True means the request was accepted. The names come later, when the test calls report for each
  // preset.
  bool ptzRequestPresetNames() override {
    calls.push_back("requestPresetNames");
    return true;
  }
  uint32_t getSessionId() const override { return 0; }
  // Accepts any mode and records it, but getStreamMode goes on returning the one the test has set.
  bool applyStreamMode(const video::StreamMode& mode) override {
    appliedModes.push_back(mode);
    return true;
  }
  void getStreamMode(video::StreamMode* out) override { *out = streamMode; }
  void requestExportAccounts() override { ++accountRequests; }
  void refreshExportAccountStates() override {}
  uint32_t startDeviceExport(video::DeviceExportManager* manager, uint32_t a, uint32_t b,
                             const video::DeviceExportTarget& target) override {
    // The request is recorded before it is answered, so it shows whatever the answer is. Asking
    // for 100 to 200 with account 1 adds {100, 200, 1}.
    deviceExports.push_back({a, b, target.accountIndex});
    return exportController ? exportController->startExport(manager, a, b, target) : deviceExportHandle;
  }
  bool supportsDeviceExport() const override { return false; }
  bool getStreamStatistics(video::FeedStatistics*) override { return false; }
  // Only the request is logged; isTalkbackOpen stays false afterwards.
  void setTalkback(bool on) override { calls.push_back(on ? "talk on" : "talk off"); }
  bool isTalkbackOpen() const override { return false; }
  void setDecoderFlag(uint8_t) override {}
};

}  // namespace panetest
