/*
 * Shows two video panes on synthetic streams with the application's own controls, sessions and
 * image processing. The constructor makes one colour-bar texture and a session for each stream;
 * the first layout then connects the sessions, builds the panes and sets the live one up by
 * feeding it status events. From there each run-loop pass updates the panes and processes the
 * conversions. Both streams share the camera, the texture, the services and the workspace's common
 * playback. The order of teardown matters: panes, then sessions, then the graphics objects beneath
 * them.
 */
#include "pane_scene.h"

#include <cstring>
#include <memory>
#include <vector>

#include "app/fake_pane_device.h"
#include "app/fake_pane_video.h"
#include "app/platform/app_services.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_control_image_settings.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_control_mode_plain.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/popovercontroller.h"
#include "video/session/stream_mode.h"
#include "video/session/video_status_event.h"

namespace {

UIColor palette(int32_t id, float alpha = 1.0f) {
  UIColor c;
  UIStyle::colorWithAlpha(&c, id, alpha);
  return c;
}

// Eight colour bars over a luma ramp, as NV12.
std::vector<uint8_t> colourBars(uint32_t w, uint32_t h) {
  // The first column goes to the luma plane and the other two to the interleaved chroma plane.
  static const uint8_t BARS[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                     {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  // NV12 takes one luma byte for each pixel and half as many chroma bytes again: 640 x 360 gives
  // 230400 + 115200 = 345600. Width and height have to be even for the half-size chroma loops to
  // cover the picture.
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The integer division yields 0 to 7, as x stays below w: at 640 wide each bar is 80 pixels.
      // The bars fill the top three quarters, rows 0 to 269 of 360, and the ramp below rises from
      // 16 to 234.
      const uint32_t bar = x * 8 / w;
      p[static_cast<size_t>(y) * w + x] = y < h * 3 / 4 ? BARS[bar][0] : static_cast<uint8_t>(16 + x * 219 / w);
    }
  }
  uint8_t* uv = p.data() + static_cast<size_t>(w) * h;
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      // A chroma sample covers two pixels each way, so its position is doubled before the same
      // tests: sample 40 maps to pixel 80 and starts bar 1 just as the luma does. Under the ramp
      // both values are 128, which is neutral, so it stays grey.
      const uint32_t bar = x * 2 * 8 / w;
      const bool bars = y * 2 < h * 3 / 4;
      uv[y * w + 2 * x] = bars ? BARS[bar][1] : 128;
      uv[y * w + 2 * x + 1] = bars ? BARS[bar][2] : 128;
    }
  }
  return p;
}

// The workspace as the panes see it: live, with the common playback.
struct SceneWorkspace final : app::IVideoSessionMultiViewContext {
  app::MultiViewPlaybackController common;
  uint32_t getMode() override { return 0; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return &common; }
};

// One camera's stream: the session over a synthetic video of the colour bars.
struct SceneStream {
  panetest::FakePaneVideo video;
  // Must be released before the video and the services it works with; the scene's destructor
  // resets it explicitly.
  std::unique_ptr<app::VideoSessionController> session;
};

// Two image panes as the workspace shows them: a focused one following the live workspace with
// its live panel recording and its image settings open, and one in instant playback with its
// replay panel. In the main loop's run loop as the workspace is: each pass updates the panes.
class PaneScene final : public UIView, public IUIRunLoopItem {
 public:
  PaneScene() : UIView({0, 0}, {1024, 600}) {
    setBackgroundColor(palette(18));
    // The graphics members have been created by their initializers by now, so the services can
    // take their pointers. The sessions and panes get the address of services_, so it has to stay
    // in place while they live.
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = sys::getMainTaskQueue();
    services_.graphicsDevice = device_;
    services_.imageProcessing = processing_;
    services_.conversionStage = convert_;
    services_.dewarpStage = dewarp_;
    camera_.capabilities = 1 | 32;
    camera_.permissions = ~0u;
    camera_.switchKnown = true;
    camera_.name = u"Entrance";
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = 640;
    d.height = 360;
    // Kept in a member because the texture description points into it. The row pitch of 640 equals
    // the width, as a luma pixel is one byte.
    picture_ = colourBars(640, 360);
    d.initialData = picture_.data();
    d.rowPitch = 640;
    texture_ = rhi::createTexture(device_, d);
    for (SceneStream* s : {&live_, &replay_}) {
      panetest::FakePaneVideo& v = s->video;
      v.hasFrame = true;
      v.source.camera = &camera_;
      video::DecodedVideoFrame& f = v.frame;
      f.id = 1;
      f.width = 640;
      f.height = 360;
      f.aspectX = 640;
      f.aspectY = 360;
      f.texturePlane = texture_;
      f.colorSpace = 1;
      // Both planes use the full texture, from 0 to 1 in each direction.
      const float whole[4] = {0, 0, 1, 1};
      std::memcpy(f.lumaRect, whole, sizeof whole);
      std::memcpy(f.chromaRect, whole, sizeof whole);
      s->session = std::make_unique<app::VideoSessionController>(&services_);
      // The callbacks capture nothing and receive the stream as their context pointer, so a
      // SceneStream must not move. Whatever setting or mode is asked for, the same video comes
      // back, and releasing it does nothing because the stream owns it.
      s->session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                                    return &static_cast<SceneStream*>(c)->video;
                                  },
                                  [](void*, video::IVideo*) {}, s});
    }
    // Asks for the layout that builds the panes; until then both pane pointers are null.
    setNeedsLayout(false);
  }
  ~PaneScene() override {
    // No pass may reach the panes once they are being taken apart. Each pane then lets go of its
    // video and session while those still exist; a scene that was never laid out has no panes to
    // visit.
    if (runLoop_) runLoop_->removeItem(this);
    UIAnimation::manager()->cancelAll();
    for (const std::shared_ptr<app::UIVideoControl>& pane : {livePane_, replayPane_}) {
      if (!pane) continue;
      pane->videoView()->setVideo(nullptr);
      pane->detachSession(1);
    }
    livePane_.reset();
    replayPane_.reset();
    removeAllSubviews(true);
    // The sessions leave the common playback before they are destroyed, so that it keeps no
    // pointer to them.
    for (SceneStream* s : {&live_, &replay_}) {
      workspace_.common.removeSession(s->session.get());
      s->session.reset();
    }
    // The reverse of creation: the texture first, then the two stages built on the image
    // processing, then the processing itself, then the device.
    rhi::destroyTexture(texture_);
    gfx::destroyImageProcessingDewarp(dewarp_);
    gfx::destroyImageProcessingConvert(convert_);
    gfx::destroyImageProcessing(processing_);
    rhi::destroyDevice(device_);
  }

  void layoutSubviews(const UILayoutChange& change) override {
    UIView::layoutSubviews(change);
    // The flag is set before the work starts because updateLayout() below can come back into this
    // method, and would otherwise build the panes again.
    if (built_) return;
    built_ = true;
    const video::StreamMode original{video::StreamMode::Mode_2, 1.0f, 0};
    live_.session->connect({&camera_, 1, 0}, 0, &original, true);
    replay_.session->connect({&camera_, 1, 0}, 1, &original, true);
    // The panes leave margins of 16: the first ends at 16 + 620 = 636, the second starts at 652
    // and ends at 1008 of 1024.
    livePane_ = makePane({16, 16}, {620, 420}, live_, 0);
    replayPane_ = makePane({652, 16}, {356, 280}, replay_, 1);

    // The live pane records, and its image settings popover is open on the transcoded stream.
    app::UIVideoControlModePlain* mode = livePane_->mainMode();
    // The events are handed straight to the pane instead of coming from the video. put() takes the
    // offset of each value: a 32-bit one at 0, then 16-bit ones at 4 and 6. The connected event
    // goes before the one that reports the transcoded mode.
    const video::VideoStatusEvent connected = video::VideoStatusEvent::make(video::VideoStatusEvent::Kind_Connected)
                                                  .put<uint32_t>(0, 0)
                                                  .put<uint16_t>(4, 0x8000 | 4 | 2 | 1)
                                                  .put<uint16_t>(6, 4);
    livePane_->videoViewDidReceiveEvent(livePane_->videoView(), &connected);
    const video::VideoStatusEvent transcoded = video::StreamMode{4, 0.6f, 0}.toStatusRecord();
    livePane_->videoViewDidReceiveEvent(livePane_->videoView(), &transcoded);
    if (app::UIVideoControlLivePanel* panel = livePane_->livePanel()) panel->setRecordingState(2);
    // Gives the settings button its place before the popover is opened from it.
    updateLayout(true);
    mode->imageSettings().present(mode->imageSettingsButton().get());
    // The gallery's manager presents nothing by itself: the popover's panel joins the scene.
    if (const std::shared_ptr<UIPopoverController>& popover = mode->imageSettings().popover()) {
      std::shared_ptr<UIView> panel;
      // The appearance states are stepped through by hand in their usual order. updatePlacement()
      // follows another layout, so that it works with the panel's and the button's final geometry.
      popover->getView(&panel);
      addSubview(panel);
      popover->setAppearanceState(UIViewController::AS_WillAppear, nullptr, nullptr);
      popover->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
      updateLayout(true);
      popover->updatePlacement();
    }
    // One pass by hand lets the panes take up their frames before the first drawing. The scene
    // joins the run loop only after that, with everything built; without a manager runLoop_ stays
    // null and the destructor skips it.
    onRunLoopUpdate(16, 0);
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
  }

  // A pass of the main loop: the panes' frames, then the queued conversions. The pass after the
  // first drawing lays the picture out in the view the first frame's aspect fitted.
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t) override {
    for (const std::shared_ptr<app::UIVideoControl>& pane : {livePane_, replayPane_}) {
      if (pane) pane->onRunLoopUpdate(elapsedMs, 0);
    }
    // One call after both panes, which share this object through the services, so conversions
    // queued in this pass need not wait for the next.
    processing_->processInputs();
    return 0;
  }

 private:
  // A focused pane fitted to its picture over the stream, live (0, following the workspace) or
  // playing on its own (1).
  std::shared_ptr<app::UIVideoControl> makePane(UIPoint origin, UISize size, SceneStream& stream, uint32_t state) {
    auto pane = std::make_shared<app::UIVideoControl>(&services_, &workspace_, origin, size, false);
    addSubview(pane);
    // The session joins the common playback before its synchronization is set and before the pane
    // is attached to both. State 0 follows the workspace; for state 1 the session and the pane are
    // both told not to.
    workspace_.common.addSession(stream.session.get());
    workspace_.common.setSessionSynchronized(stream.session.get(), state == 0);
    pane->attachSession(stream.session.get(), &workspace_.common);
    pane->setMode(app::UIVideoControl::P_Fitted, false);
    pane->videoView()->setVideo(&stream.video);
    pane->setDisplayState(state);
    if (state != 0) pane->setSynchronized(false);
    return pane;
  }

  // Declaration order is creation order: the processing needs the device, and the two stages need
  // the processing. Keep these four in this sequence.
  rhi::Device* device_ = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing_ = gfx::createImageProcessing(utils::defaultHeap(), device_, 0);
  gfx::ImageProcessingConvert* convert_ = gfx::createImageProcessingConvert(utils::defaultHeap(), processing_);
  gfx::ImageProcessingDewarp* dewarp_ = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing_);
  app::AppServices services_{};
  std::vector<uint8_t> picture_;
  rhi::Texture* texture_ = nullptr;
  panetest::FakePaneDevice camera_;
  SceneWorkspace workspace_;
  SceneStream live_, replay_;
  std::shared_ptr<app::UIVideoControl> livePane_, replayPane_;
  bool built_ = false;
  UIRunLoop* runLoop_ = nullptr;
};

}  // namespace

std::shared_ptr<UIView> makePaneScene() { return std::make_shared<PaneScene>(); }
