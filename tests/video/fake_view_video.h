/*
 * Replaces the video facade with public fields: the test writes the picture, connection state and
 * analytics frame, and the code under test reads them through the interface. In the other
 * direction, moves, regions, auxiliary commands and searches are appended to logs in call order.
 * Callbacks are not kept, so a changed field is noticed only when the view asks again. There is no
 * locking, so the test and the view must share a thread or take turns.
 */
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "video/decode/decoded_video_frame.h"
#include "video/session/stream_setting.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"

namespace viewtest {

// The video facade as the view control and its layers see it: a frame description and an
// analytics frame the test sets, and a log of the PTZ, region and search calls.
class FakeViewVideo final : public video::IVideo {
 public:
  struct PtzCall {
    // Tells the move variants apart, so one log can keep their order across kinds.
    std::string name;
    // Pan, tilt and zoom, in that order; the other arguments of a move are not logged.
    float values[3];
  };

  // Zeroes the whole struct, so a field the test leaves alone reads as zero. This holds only while
  // the frame is a plain, trivially copyable type.
  FakeViewVideo() { std::memset(&frame, 0, sizeof(frame)); }

  video::DecodedVideoFrame frame;
  // Gates both getFrameInfo and getCurrentFrame: filling frame by hand without setting this leaves
  // the view with no picture.
  bool hasFrame = false;
  uint32_t connectionState = 0;
  // Borrowed: the test keeps the list alive for as long as the view may use it.
  const video::VcaShapeList* vcaFrame = nullptr;
  uint8_t frameBlock[32] = {};
  std::vector<PtzCall> ptzCalls;
  std::vector<video::RegionOfInterest> regions;
  // The answer setRegionOfInterest gives; false lets a test watch how a refused region is handled.
  bool acceptRegion = true;
  std::vector<std::string> searches;
  int stopSearches = 0;
  std::vector<uint32_t> auxCommands;
  video::StreamSetting source;

  // aspectX : aspectY is the display aspect ratio; square pixels without one.
  void setPicture(uint16_t width, uint16_t height, uint32_t aspectX = 0, uint32_t aspectY = 0) {
    hasFrame = true;
    frame.width = width;
    frame.height = height;
    // Each side falls back on its own. A 704 by 576 picture without a ratio gets 704:576, so
    // square pixels, and with 4 and 3 it gets 4:3. Pass both or neither, since 4 alone would give
    // 4:576.
    frame.aspectX = aspectX ? aspectX : width;
    frame.aspectY = aspectY ? aspectY : height;
  }

  const video::StreamSetting& getSource() const override { return source; }
  bool saveState(video::IVideoConnectionState&) override { return true; }
  bool restoreState(video::IVideoConnectionState&) override { return false; }
  // Does not follow setRegionOfInterest: even after an accepted region the default comes back.
  video::RegionOfInterest getRegionOfInterest(uint32_t) const override {
    return video::DEFAULT_REGION_OF_INTEREST;
  }
  bool setRegionOfInterest(const video::RegionOfInterest& region, bool, uint32_t) override {
    // Logged before the answer, so refused regions are in the list too.
    regions.push_back(region);
    return acceptRegion;
  }
  bool setTrackCount(uint32_t) override { return false; }
  void setStreamMode(uint32_t, const video::StreamMode&) override {}
  void seek(uint64_t, const video::SeekOptions*) override {}
  void setSeekOptions(uint32_t) override {}
  void setPlaybackSpeed(int32_t) override {}
  void step(int32_t) override {}
  int32_t getPlaybackSpeed() const override { return 0; }
  void setEventInfoOption(bool) override {}
  // The mode behind the pointer is not written, so the caller keeps what it had there.
  uint32_t getConnectionState(video::StreamMode*) const override { return connectionState; }
  bool isSessionFlagSet() const override { return false; }
  void setStateCallback(video::VideoStateCallback, void*) override {}
  void setPtzCallback(video::PtzPresetCallback, void*) override {}
  bool getFrameInfo(video::DecodedVideoFrame* out) override {
    // Without a picture, out is left as it was.
    if (!hasFrame) return false;
    *out = frame;
    return true;
  }
  // The pointer is not cleared by taking it, so each call returns the same list until the test
  // changes the field.
  const video::VcaShapeList* takeVcaFrame() override { return vcaFrame; }
  void setStreamFlag(uint8_t) override {}
  // Gives the live field, not a copy, so a later setPicture shows through a pointer the view has
  // kept.
  const video::DecodedVideoFrame* getCurrentFrame() override { return hasFrame ? &frame : nullptr; }
  void setEventInfoCallback(video::VideoSliceCallback, video::VideoEventCallback, void*) override {}
  void setEventTimeRange(uint32_t, uint32_t) override {}
  bool startVcaSearch(uint32_t, uint32_t, const char* criteria) override {
    // Building a std::string from null is undefined, so null criteria are logged as an empty
    // string; the log cannot tell the two apart.
    searches.emplace_back(criteria ? criteria : "");
    return true;
  }
  uint32_t getVcaResultCount() const override { return 0; }
  // Only counted: the matching entry stays in searches.
  void stopVcaSearch() override { ++stopSearches; }
  void setVcaResultCallback(video::ForensicSearchCallback, void*) override {}
  bool getFrameInfoBlock(uint8_t out[32]) override {
    // An array parameter is just a pointer, so the caller must have room for 32 bytes. The block
    // is given even when there is no picture.
    std::memcpy(out, frameBlock, 32);
    return true;
  }
  void ptzMoveToPosition(float pan, float tilt, float zoom, uint8_t, bool, bool) override {
    ptzCalls.push_back({"moveToPosition", {pan, tilt, zoom}});
  }
  void ptzSetZoomValue(float) override {}
  void ptzSetLensMode(uint8_t) override {}
  void ptzMoveContinuous(float pan, float tilt, float zoom, bool) override {
    // The three continuous variants log different names, so a test can check which one the view
    // chose as well as the speeds.
    ptzCalls.push_back({"moveContinuous", {pan, tilt, zoom}});
  }
  void ptzMoveContinuousFine(float pan, float tilt, float zoom, bool) override {
    ptzCalls.push_back({"moveContinuousFine", {pan, tilt, zoom}});
  }
  void ptzMoveContinuousScaled(float pan, float tilt, float zoom) override {
    ptzCalls.push_back({"moveContinuousScaled", {pan, tilt, zoom}});
  }
  void ptzSendAuxCommand(uint32_t value) override { auxCommands.push_back(value); }
  void ptzStorePreset(uint32_t) override {}
  void ptzSetPresetName(uint32_t, const char16_t*) override {}
  void ptzClearPreset(uint32_t) override {}
  void ptzRecallPreset(uint32_t) override {}
  bool ptzIsPresetDefined(uint32_t) const override { return false; }
  const video::PtzPreset* ptzGetPreset(uint32_t) const override { return nullptr; }
  uint32_t ptzGetPresetCount() const override { return 0; }
  bool ptzRequestPresetNames() override { return false; }
  uint32_t getSessionId() const override { return 0; }
  bool applyStreamMode(const video::StreamMode&) override { return false; }
  void getStreamMode(video::StreamMode*) override {}
  void requestExportAccounts() override {}
  void refreshExportAccountStates() override {}
  uint32_t startDeviceExport(video::DeviceExportManager*, uint32_t, uint32_t,
                             const video::DeviceExportTarget&) override {
    return 0;
  }
  bool supportsDeviceExport() const override { return false; }
  bool getStreamStatistics(video::FeedStatistics*) override { return false; }
  void setTalkback(bool) override {}
  bool isTalkbackOpen() const override { return false; }
  void setDecoderFlag(uint8_t) override {}
};

}  // namespace viewtest
