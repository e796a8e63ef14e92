#include "pane_scene.h"

#include <cstring>
#include <vector>

#include "app/fake_pane_device.h"
#include "app/fake_pane_video.h"
#include "app/platform/app_services.h"
#include "app/video/ui_video_control_image_settings.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_view.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/utils/heap.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/toggle_button.h"

namespace {

UIColor palette(int32_t id, float alpha = 1.0f) {
  UIColor c;
  UIStyle::colorWithAlpha(&c, id, alpha);
  return c;
}

// Eight colour bars over a luma ramp, as NV12.
std::vector<uint8_t> colourBars(uint32_t w, uint32_t h) {
  static const uint8_t BARS[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                     {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t bar = x * 8 / w;
      p[static_cast<size_t>(y) * w + x] = y < h * 3 / 4 ? BARS[bar][0] : static_cast<uint8_t>(16 + x * 219 / w);
    }
  }
  uint8_t* uv = p.data() + static_cast<size_t>(w) * h;
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      const uint32_t bar = x * 2 * 8 / w;
      const bool bars = y * 2 < h * 3 / 4;
      uv[y * w + 2 * x] = bars ? BARS[bar][1] : 128;
      uv[y * w + 2 * x + 1] = bars ? BARS[bar][2] : 128;
    }
  }
  return p;
}

// A pane as the workspace shows it: title bar, picture and, for the focused one, the bar with
// the live panel.
struct ScenePane {
  std::shared_ptr<UIView> frame;
  std::shared_ptr<app::UIVideoView> view;
};

class PaneScene final : public UIView {
 public:
  PaneScene() : UIView({0, 0}, {1024, 600}) {
    setBackgroundColor(palette(18));
    services_.graphicsDevice = device_;
    services_.imageProcessing = processing_;
    services_.conversionStage = convert_;
    services_.dewarpStage = dewarp_;
    camera_.capabilities = 1 | 32;
    camera_.permissions = ~0u;
    camera_.switchKnown = true;
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = 640;
    d.height = 360;
    picture_ = colourBars(640, 360);
    d.initialData = picture_.data();
    d.rowPitch = 640;
    texture_ = rhi::createTexture(device_, d);
    for (panetest::FakePaneVideo* v : {&focusedVideo_, &replayVideo_}) {
      v->hasFrame = true;
      v->source.camera = &camera_;
      video::DecodedVideoFrame& f = v->frame;
      f.id = 1;
      f.width = 640;
      f.height = 360;
      f.aspectX = 640;
      f.aspectY = 360;
      f.texturePlane = texture_;
      f.colorSpace = 1;
      const float whole[4] = {0, 0, 1, 1};
      std::memcpy(f.lumaRect, whole, sizeof whole);
      std::memcpy(f.chromaRect, whole, sizeof whole);
    }
    setNeedsLayout(false);
  }
  ~PaneScene() override {
    UIAnimation::manager()->cancelAll();
    livePanel_.reset();
    for (ScenePane* p : {&focused_, &replay_}) {
      if (p->view) p->view->setVideo(nullptr);
    }
    removeAllSubviews(true);
    focused_ = {};
    replay_ = {};
    rhi::destroyTexture(texture_);
    gfx::destroyImageProcessingDewarp(dewarp_);
    gfx::destroyImageProcessingConvert(convert_);
    gfx::destroyImageProcessing(processing_);
    rhi::destroyDevice(device_);
  }

  void layoutSubviews(const UILayoutChange& change) override {
    UIView::layoutSubviews(change);
    if (built_) return;
    built_ = true;
    focused_ = makePane({16, 16}, {620, 420}, u"Entrance", &focusedVideo_);
    replay_ = makePane({652, 16}, {356, 270}, u"Loading bay", &replayVideo_);

    // The focused pane's bar: the live panel with "Instant playback".
    auto bar = std::make_shared<UIView>(UIPoint{1, 420 - 61}, UISize{400, 60});
    bar->setBackgroundColor(palette(18, 0.8f));
    focused_.frame->addSubview(bar);
    livePanel_ = std::make_shared<app::UIVideoControlLivePanel>(&services_, UIPoint{0, 0}, UISize{282, 60}, 118);
    livePanel_->setSize(*bar->getSize());  // as the focused mode shows it
    bar->addSubview(livePanel_);
    livePanel_->setVideo(&camera_, focused_.view.get());
    livePanel_->setRecordingState(2);
    auto instant = std::make_shared<UIButton>(u"Instant playback", UIPoint{286, 4}, UISize{110, 52}, 0);
    instant->setTitleWordWrap(true);
    UIStyle::styleButton(instant.get(), 0, 1);
    bar->addSubview(instant);

    // The second pane plays on its own: framed in its own colour, with its clock.
    replay_.frame->setBorder(15, palette(22), 1.0f);
    auto sync = std::make_shared<UIButton>(u"Sync", UIPoint{5, 270 - 57}, UISize{72, 52}, 0);
    UIStyle::styleButton(sync.get(), 0, 1);
    replay_.frame->addSubview(sync);

    // The image settings button of the focused pane with its popover open.
    auto settingsButton = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(47)), UIPoint{1, 1},
                                                     UISize{43, 43}, 0);
    UIStyle::styleButton(settingsButton.get(), 1, 1);
    focused_.frame->addSubview(settingsButton);
    const uint16_t masks[2] = {0x8000 | 2 | 4 | 1, 4};
    imageSettings_.setAvailableModes(masks);
    const video::StreamMode transcoded{4, 0.6f, 0};
    imageSettings_.applyStreamMode(&transcoded);
    imageSettings_.present(settingsButton.get());
    // The gallery's manager presents nothing by itself: the popover's panel joins the scene.
    if (const std::shared_ptr<UIPopoverController>& popover = imageSettings_.popover()) {
      std::shared_ptr<UIView> panel;
      popover->getView(&panel);
      addSubview(panel);
      popover->setAppearanceState(UIViewController::AS_WillAppear, nullptr, nullptr);
      popover->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
      updateLayout(true);
      popover->updatePlacement();
    }

    for (ScenePane* p : {&focused_, &replay_}) {
      p->view->onRunLoopUpdate(16, 0);
      processing_->processInputs();
    }
  }

 private:
  ScenePane makePane(UIPoint origin, UISize size, const char16_t* name, panetest::FakePaneVideo* video) {
    ScenePane pane;
    pane.frame = std::make_shared<UIView>(origin, size);
    pane.frame->setBackgroundColor(palette(20));
    addSubview(pane.frame);
    auto title = std::make_shared<UILabel>(UIPoint{48, 4}, UISize{size.width - 96, 36}, name);
    title->setTextAlignment(2);
    title->setVerticalAlignment(2);
    title->setFont(1, 0);
    title->setTextColor(palette(39));
    pane.frame->addSubview(title);
    pane.view = std::make_shared<app::UIVideoView>(&services_, UIPoint{1, 45}, UISize{size.width - 2, size.height - 46});
    pane.view->setBackgroundColor(UIColor{0, 0, 0, 0});
    pane.frame->addSubview(pane.view);
    pane.view->setVideo(video);
    return pane;
  }

  rhi::Device* device_ = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing_ = gfx::createImageProcessing(utils::defaultHeap(), device_, 0);
  gfx::ImageProcessingConvert* convert_ = gfx::createImageProcessingConvert(utils::defaultHeap(), processing_);
  gfx::ImageProcessingDewarp* dewarp_ = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing_);
  app::AppServices services_{};
  std::vector<uint8_t> picture_;
  rhi::Texture* texture_ = nullptr;
  panetest::FakePaneDevice camera_;
  panetest::FakePaneVideo focusedVideo_, replayVideo_;
  ScenePane focused_, replay_;
  std::shared_ptr<app::UIVideoControlLivePanel> livePanel_;
  app::UIVideoControlImageSettings imageSettings_;
  bool built_ = false;
};

}  // namespace

std::shared_ptr<UIView> makePaneScene() { return std::make_shared<PaneScene>(); }
