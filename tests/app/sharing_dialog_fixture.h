/*
 * Gives a sharing dialog everything it reads, and takes it down again in an order that leaves no
 * pointer dangling. SetUp() fills services_ from the device and processing stages made with the
 * members, and sends main-thread tasks to queue_. addPane() connects a session, puts its pane into
 * the content layer of h_ and lists it in sessions_, through which the dialogs see it.
 * removePanes() undoes this before the graphics objects go. A derived fixture calls the base
 * SetUp() first and the base TearDown() last.
 */
#pragma once

// Image panes with pictures for the sharing dialogs: real panes, video views and session
// controllers over videos that show a test frame, on cameras whose names and rights the test
// gives, under a real view manager whose graphics context writes real JPEG files; a scratch home
// holds the site's data folder and the user's folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/session/sharing_session_source.h"
#include "app/sharing_settings.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "fake_pane_device.h"
#include "fake_pane_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_window.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "kit/view_manager_harness.h"
#include "scratch_home.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"

namespace sharingtest {

// The view manager of ViewManagerHarness over the real graphics context.
struct RealGraphicsHarness {
  // The order of these members matters: graphics is made from text, draw from both, and window
  // from draw and graphics. Destruction runs the other way, so each goes before what it points to.
  uitest::FakeTextContext text;
  std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(nullptr, &text);
  // The view manager makes its context process-wide; the previous one comes back before it goes.
  uitest::ScopedGraphicsContext scopedGraphics{graphics.get()};
  uitest::RecordingDrawContext draw{&text, graphics.get()};
  uitest::FakeWindow window{&draw, graphics.get()};
  uitest::ManualClock clock;
  UIRunLoop runLoop;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{1200, 900});
  std::unique_ptr<UIViewManager> manager;

  RealGraphicsHarness() {
    draw.beginFrame(1200, 900, 1.0f);
    manager = std::make_unique<UIViewManager>(root);
    manager->initialize(graphics.get(), &runLoop, &window);
    root->updateLayout(true);
  }
  ~RealGraphicsHarness() {
    // Animations live in a process-wide manager, so one still running would outlast the views.
    // They are cancelled first, then the manager goes, then the view tree.
    UIAnimation::manager()->cancelAll();
    manager.reset();
    root.reset();
  }
  bool send(UIInputEvent&& record) {
    // Brings the layout up to date so that the event meets the views where they now are.
    root->updateLayout(false);
    UIEvent event(record);
    return manager->dispatchEvent(event);
  }
  // 40 steps of 16 ms advance the clock by 0.64 s. Small steps with a layout after each let a
  // change made by one step be laid out before the next.
  void settle() {
    for (int i = 0; i < 40; ++i) {
      clock.advance(0.016f);
      root->updateLayout(false);
    }
  }
};

struct FakeWorkspace final : app::IVideoSessionMultiViewContext {
  uint32_t getMode() override { return 0; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return nullptr; }
};

// One image pane: its camera, its video with a frame of its own colour, its session and pane.
struct TestPane {
  panetest::FakePaneDevice device;
  panetest::FakePaneVideo video;
  std::unique_ptr<app::VideoSessionController> session;
  std::shared_ptr<app::UIVideoControl> pane;
  // Stays null for a pane added without a picture. addPane() creates it and removePanes() destroys
  // it; no destructor does.
  rhi::Texture* texture = nullptr;
  std::vector<uint8_t> nv12;
  bool withPicture = true;
};

// The panes as the dialogs read them, in pane order, and a timeline when the test gives one.
struct TestSessions final : app::ISharingSessionSource {
  // Not owned: the panes belong to the fixture's panes_, and both lists are filled in the same
  // order and cleared together.
  std::vector<TestPane*> panes;
  std::shared_ptr<app::UITimeline> timeline;
  size_t sessionCount() const override { return panes.size(); }
  // There is no range check, so the index must be below sessionCount().
  app::SharingSession sessionAt(size_t index) const override {
    return {panes[index]->session.get(), panes[index]->pane.get()};
  }
  std::shared_ptr<app::UITimeline> timelineView() const override { return timeline; }
};

class SharingDialogFixture : public ScratchHome {
 protected:
  void SetUp() override {
    ScratchHome::SetUp();
    services_.graphicsDevice = device_;
    services_.imageProcessing = processing_;
    services_.conversionStage = convert_;
    services_.dewarpStage = dewarp_;
    services_.ioManager = io_;
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = queue_;
    sys::setMainTaskQueue(queue_);
    siteFolder_ = std::string(io_->folderPath(io::FID_ApplicationData)) + "/4A4B4C4D-0000-0000-0000-000000000001.data";
    std::filesystem::create_directories(siteFolder_);
  }
  void TearDown() override {
    // The panes go while the services and the task queue they were built on are still in place.
    removePanes();
    sys::setMainTaskQueue(nullptr);
    ScratchHome::TearDown();
  }
  // Dialogs are closed first because they read sessions and panes through sessions_. Each view
  // then lets go of its video and delegate before the pane and session are freed, and the texture
  // goes last, as the frame points to it. A second call finds empty lists, so a derived TearDown()
  // may call this before the base does.
  void removePanes() {
    h_.manager->dismissAllModals();
    h_.settle();
    for (auto& p : panes_) {
      p->pane->videoView()->setVideo(nullptr);
      p->pane->videoView()->setVideoDelegate(nullptr);
      p->pane->removeFromParent(true);
      p->pane.reset();
      p->session.reset();
      rhi::destroyTexture(p->texture);
    }
    panes_.clear();
    sessions_.panes.clear();
  }
  ~SharingDialogFixture() override {
    // The convert and dewarp stages were made from processing_, and that from device_, so they are
    // destroyed in reverse.
    gfx::destroyImageProcessingDewarp(dewarp_);
    gfx::destroyImageProcessingConvert(convert_);
    gfx::destroyImageProcessing(processing_);
    rhi::destroyDevice(device_);
  }

  // A pane of a camera of that name and rights, showing a w x h frame at frameTime (90 kHz); its
  // session's camera is the test's own when given.
  TestPane& addPane(const char16_t* name, uint32_t rights = 0x14, uint16_t w = 64, uint16_t hgt = 36,
                    uint64_t frameTime = 100ull * 90000, bool picture = true, video::Device* camera = nullptr) {
    auto p = std::make_unique<TestPane>();
    // Stays valid after the unique_ptr moves into panes_, because the pane itself does not move.
    // The video source below also keeps its address.
    TestPane& pane = *p;
    pane.device.name = name;
    pane.device.permissions = rights;
    // The first pane gets 1, the second 2, so cameras differ and no id is all zero.
    pane.device.id.bytes[0] = static_cast<uint8_t>(panes_.size() + 1);
    pane.session = std::make_unique<app::VideoSessionController>(&services_);
    // The callbacks capture nothing and find the pane through the context pointer, so connecting
    // must hand back this pane's own video, as checked below.
    pane.session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                                    return &static_cast<TestPane*>(c)->video;
                                  },
                                  [](void*, video::IVideo*) {}, &pane});
    const video::StreamMode mode{video::StreamMode::Mode_4, 0.0f, 0};
    video::Device* source = camera ? camera : &pane.device;
    EXPECT_EQ(pane.session->connect({source, 1, 0}, 1, &mode, false), &pane.video);
    pane.pane = std::make_shared<app::UIVideoControl>(&services_, &workspace_, UIPoint{0, 0}, UISize{320, 240}, true);
    h_.manager->getContentLayer()->addSubview(pane.pane);
    h_.root->updateLayout(true);
    app::UIVideoView* view = pane.pane->videoView();
    view->setVideoDelegate(pane.session.get());
    if (picture) {
      // NV12 holds a full luma plane and half as many chroma bytes: 64 x 36 = 2304 plus 1152 gives
      // 3456. The luma is 60 for the first pane, 100 for the second and 220 for the fifth; the
      // sixth would be 260, which wraps to 4.
      pane.nv12.assign(static_cast<size_t>(w) * hgt * 3 / 2, static_cast<uint8_t>(60 + 40 * panes_.size()));
      // 128 is neutral chroma, so the pictures are plain greys that differ in brightness.
      for (size_t i = static_cast<size_t>(w) * hgt; i < pane.nv12.size(); ++i) pane.nv12[i] = 128;
      rhi::TextureDesc d;
      d.format = rhi::FORMAT_NV12;
      d.width = w;
      d.height = hgt;
      d.initialData = pane.nv12.data();
      // One luma row takes w bytes, and so does a row of interleaved chroma pairs.
      d.rowPitch = w;
      pane.texture = rhi::createTexture(device_, d);
      pane.video.hasFrame = true;
      video::DecodedVideoFrame& f = pane.video.frame;
      f.id = panes_.size() + 1;
      f.width = w;
      f.height = hgt;
      f.aspectX = w;
      f.aspectY = hgt;
      f.texturePlane = pane.texture;
      f.time90k = frameTime;
      const float whole[4] = {0, 0, 1, 1};
      std::memcpy(f.lumaRect, whole, sizeof(whole));
      std::memcpy(f.chromaRect, whole, sizeof(whole));
      view->setVideo(&pane.video);
      // No run loop turns by itself here, so the view's update and the processing are driven by
      // hand, after the video has been set.
      view->onRunLoopUpdate(16, 0);
      processing_->processInputs();
    }
    sessions_.panes.push_back(&pane);
    panes_.push_back(std::move(p));
    return pane;
  }
  std::string tmpFolder() const { return siteFolder_ + "/tmp"; }

  // Members are initialised in the order of declaration, and each line here uses one above it, so
  // they cannot be reordered.
  rhi::Device* device_ = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing_ = gfx::createImageProcessing(utils::defaultHeap(), device_, 0);
  gfx::ImageProcessingConvert* convert_ = gfx::createImageProcessingConvert(utils::defaultHeap(), processing_);
  gfx::ImageProcessingDewarp* dewarp_ = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing_);
  app::AppServices services_{};
  FakeWorkspace workspace_;
  RealGraphicsHarness h_;
  std::vector<std::unique_ptr<TestPane>> panes_;
  TestSessions sessions_;
  SharingSettings settings_;
  std::string siteFolder_;
};

}  // namespace sharingtest
