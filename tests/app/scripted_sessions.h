#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/platform/app_services.h"
#include "app/video/i_playback_controller.h"
#include "app/video/i_playback_controller_view_delegate.h"
#include "app/video/playback_clock.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "scripted_video.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"

namespace apptest {

constexpr uint64_t SECOND = 90000;

// A clock the test moves.
class ManualPlaybackClock final : public app::IPlaybackClock {
 public:
  uint64_t counter = 1000 * sys::PERFORMANCE_FREQUENCY;
  uint64_t local = 800000000ull * SECOND;
  uint64_t counterNow() override { return counter; }
  uint64_t localTimeNow() override { return local; }
  void advanceMs(uint64_t ms) { counter += sys::msToCounter(ms); }
};

// What a playback controller told the bar.
struct RecordingViewDelegate final : app::IPlaybackControllerViewDelegate {
  std::vector<uint64_t> times;
  std::vector<bool> states;
  void playbackTimeChanged(app::IPlaybackController*, uint64_t time) override { times.push_back(time); }
  void playbackStateChanged(app::IPlaybackController*, bool playing) override { states.push_back(playing); }
};

// One pane's session over a scripted video, connected in playback with its recording list.
struct ScriptedSession {
  ScriptedVideo video;
  std::unique_ptr<app::VideoSessionController> session;
  std::vector<app::PlaybackNotice> notices;
};

// Sessions over scripted videos, on devices that are never connected, with the main task queue.
class ScriptedSessions : public testing::Test {
 protected:
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = queue_;
  }
  void TearDown() override {
    // The owner callbacks capture the test's locals; a session tells its disconnection on the way out.
    for (auto& s : sessions_) {
      s->session->sessionEventCallback_ = {};
      s->session->firstRecordingInfoCallback_ = {};
      s->session->changedCallback_ = {};
      s->session->controllerChangedCallback_ = {};
      s->session->zoomRegionCallback_ = {};
    }
    sessions_.clear();
    // Made devices are never added: each is destroyed here, before its connection attempt can
    // answer a freed manager.
    for (video::Device* d : madeDevices_) devices_->destroyDevice(d, true);
    madeDevices_.clear();
    video::destroyDeviceManager(devices_);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue_);
  }

  video::Device* makeDevice(uint32_t capabilities = 0) {
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = 0x7f000001;
    access.localHttpPort = 1;
    video::DeviceDesc desc;
    desc.deviceId.bytes[0] = static_cast<uint8_t>(++deviceCount_);
    desc.networkAccess = &access;
    desc.line = 1;
    desc.expectedType = 1;
    desc.expectedCapabilities = capabilities;
    video::Device* device = devices_->createDevice(desc);
    madeDevices_.push_back(device);
    return device;
  }

  // slices: [start, end] in seconds, one full list; the video shows the first slice's start.
  ScriptedSession& addSession(const std::vector<std::pair<uint32_t, uint32_t>>& slices) {
    auto s = std::make_unique<ScriptedSession>();
    ScriptedSession& r = *s;
    r.session = std::make_unique<app::VideoSessionController>(&services_);
    r.session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                                 return &static_cast<ScriptedSession*>(c)->video;
                               },
                               [](void*, video::IVideo*) {}, &r});
    r.session->playbackNoticeCallback_ = [&r](app::VideoSessionController*, const app::PlaybackNotice& n) {
      r.notices.push_back(n);
    };
    const video::StreamMode mode{video::StreamMode::Mode_4, 0.0f, 0};
    EXPECT_EQ(r.session->connect({makeDevice(), 1, 0}, 1, &mode, false), &r.video);
    std::vector<video::DeliveredSlice> entries;
    for (const auto& [from, to] : slices) entries.push_back({0x200, from, to, 1, 0});
    if (!entries.empty()) {
      EXPECT_TRUE(r.video.deliver(entries));
      r.video.show(uint64_t{slices.front().first} * SECOND);
    }
    sessions_.push_back(std::move(s));
    return r;
  }

  // One frame: the videos move, then the controller updates.
  void frame(app::IPlaybackController& controller, uint32_t ms) {
    clock_.advanceMs(ms);
    for (auto& s : sessions_) s->video.advance(ms);
    controller.update(ms);
  }

  sys::TaskQueueManaged* queue_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  app::AppServices services_{};
  ManualPlaybackClock clock_;
  RecordingViewDelegate bar_;
  std::vector<std::unique_ptr<ScriptedSession>> sessions_;
  std::vector<video::Device*> madeDevices_;
  uint32_t deviceCount_ = 0;
};

}  // namespace apptest
