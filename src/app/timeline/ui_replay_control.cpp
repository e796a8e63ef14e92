/*
 * Turns clicks and drags on three buttons into a speed index, a lever position and frame steps for
 * the owner. A click on the middle button flips the index and a drag sets the position; both
 * report through reportSpeed, which passes the two values together. applySpeedIndex brings glyphs,
 * side-button input and visibility in line with the index and layout, so it must run after either
 * changes. Calls to the owner are made while holding a shared pointer to the control, so it must
 * be owned by one.
 */
#include "app/timeline/ui_replay_control.h"

#include <algorithm>
#include <cmath>

#include "app/timeline/dragable_view_recognizer.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"

namespace app {

namespace {

// Glyphs by speed index: middle, right, left.
constexpr uint32_t kGlyphs[2][3] = {{70, 65, 66}, {69, 67, 68}};

const char16_t* glyph(uint32_t icon) { return iconGlyph(static_cast<EIcon>(icon)); }

std::shared_ptr<UIButton> makeSideButton(uint32_t icon, const UIPoint& origin, uint8_t mask, const char* name) {
  auto button = std::make_shared<UIButton>(glyph(icon), origin, UISize{20, 30}, 0);
  button->setAutoresizingMask(mask);
  button->setTitleAlignment(1);
  button->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
  // Matches the starting index 0, where the side buttons take no input; applySpeedIndex switches
  // it on for other indices.
  button->setUserInteraction(UIView::UI_Ignore);
  UIStyle::styleButton(button.get(), 0, 9);
  button->setDebugName(name);
  return button;
}

}  // namespace

UIReplayControl::UIReplayControl(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  const float w = size.width;
  const float h = size.height;
  UIStyle::color(&trackColor_, 28);
  right_ = makeSideButton(65, {w - 40, h / 2 - 15}, 0x1e, "replay0-1#UIButton");
  addSubview(right_);
  left_ = makeSideButton(66, {20, h / 2 - 15}, 0x1d, "replay0-2#UIButton");
  addSubview(left_);
  middle_ = std::make_shared<UIButton>(glyph(70), UIPoint{w / 2 - 18, h / 2 - 18}, UISize{36, 36}, 1);
  middle_->setAutoresizingMask(0x3f);
  middle_->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
  UIStyle::styleButton(middle_.get(), 2, 8);
  middle_->setDebugName("replay0-3#UIButton");
  addSubview(middle_);

  recognizer_ = std::make_shared<DragableViewRecognizer>(middle_.get());
  recognizer_->onMove = [this](const UIPoint& start, float dx) { onLeverMove(start, dx); };
  recognizer_->onEnd = [this](const UIPoint& start) { onLeverRelease(start); };
  middle_->addGestureRecognizer(recognizer_);
  spread_ = true;

  middle_->onClick = [this](UIButton*, const UIEvent&) {
    // Any nonzero index goes back to 0, not just 1.
    speedIndex_ = speedIndex_ == 0 ? 1 : 0;
    applySpeedIndex();
    reportSpeed();
  };
  right_->onClick = [this](UIButton*, const UIEvent&) {
    std::shared_ptr<UIView> keep = shared_from_this();
    if (stepCallback) stepCallback(this, 1);
  };
  left_->onClick = [this](UIButton*, const UIEvent&) {
    std::shared_ptr<UIView> keep = shared_from_this();
    if (stepCallback) stepCallback(this, -1);
  };
}

UIReplayControl::~UIReplayControl() {
  // The buttons may outlive the control in someone else's hands: their callbacks point here.
  middle_->onClick = {};
  right_->onClick = {};
  left_->onClick = {};
  recognizer_->onMove = {};
  recognizer_->onEnd = {};
}

void UIReplayControl::reportSpeed() {
  // Keeps the control alive if the callback lets go of it. This needs a shared owner, so it cannot
  // run from the constructor or destructor.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (speedCallback) speedCallback(this, speedIndex_, position_);
}

void UIReplayControl::applySpeedIndex() {
  const uint32_t* glyphs = kGlyphs[speedIndex_ == 0 ? 0 : 1];
  middle_->setTitle(glyph(glyphs[0]));
  right_->setTitle(glyph(glyphs[1]));
  left_->setTitle(glyph(glyphs[2]));
  const bool fast = speedIndex_ == 0;
  for (UIButton* side : {right_.get(), left_.get()}) {
    side->setUserInteraction(fast ? UIView::UI_Ignore : UIView::UI_Self);
    // At index 0 the side buttons are idle: the spread layout still shows them, the compact one
    // hides them.
    side->setHidden(!spread_ && fast);
  }
  setNeedsDisplay(true);
}

void UIReplayControl::setSpeedIndex(int32_t index, bool notify) {
  if (index == speedIndex_) return;
  speedIndex_ = index;
  applySpeedIndex();
  if (notify) reportSpeed();
}

void UIReplayControl::setSpeedPosition(float position, bool notify) {
  // The negated test also refuses NaN, for which every such comparison is false.
  if (position == position_ || !(std::fabs(position) <= 1.0f)) return;
  position_ = position;
  if (notify) reportSpeed();
}

void UIReplayControl::setPlayButtonColor(const UIColor& color) { middle_->setBackgroundColor(color, UBS_Normal); }

void UIReplayControl::setButtonLayout(bool spread) {
  // The constructor has already added the recognizer for the spread layout, so repeating a layout
  // must not add it again.
  if (spread == spread_) return;
  spread_ = spread;
  const float w = getSize()->width;
  const float h = getSize()->height;
  if (spread) {
    middle_->addGestureRecognizer(recognizer_);
    right_->setPosition({w - 40, h / 2 - 15});
    left_->setPosition({20, h / 2 - 15});
  } else {
    std::shared_ptr<UIEventRecognizer> recognizer = recognizer_;
    middle_->removeGestureRecognizer(recognizer);
    // Free width on each side of a centred middle button: w 300 and a 36 wide button give g = 132,
    // so the left button covers 107 to 127 and the right one starts at 173, each 5 away.
    const float g = (w - middle_->getSize()->width) / 2;
    right_->setPosition({w - g + 5, h / 2 - 15});
    left_->setPosition({g - 20 - 5, h / 2 - 15});
  }
  applySpeedIndex();
}

void UIReplayControl::onLeverMove(const UIPoint& start, float dx) {
  const float w = getSize()->width;
  const float maxX = w - 82.0f;
  // Below a width of 120 the upper limit would fall under kLeverMin, which std::clamp does not
  // allow, hence the max.
  const float x = std::clamp(start.x + dx, kLeverMin, std::max(kLeverMin, maxX));
  // Maps the travel to [-1, 1]: at w 300, x = 38 gives (76 - 256) / 180 = -1 and x = 218 gives 1.
  const float position = (2.0f * x - (w - 44.0f)) / (w - 120.0f);
  // The hold inside reportSpeed ends when it returns, but the button is still moved after that.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (position != position_ && std::fabs(position) <= 1.0f) {
    position_ = position;
    reportSpeed();
  }
  middle_->setPosition({x, start.y});
  setNeedsDisplay(false);
}

void UIReplayControl::onLeverRelease(const UIPoint& start) {
  std::shared_ptr<UIView> keep = shared_from_this();
  if (position_ != 0.0f) {
    // The owner hears of position 0 at once; the animation afterwards only moves the button back.
    position_ = 0.0f;
    reportSpeed();
  }
  // The animation may outlast the control, so its callbacks hold the button weakly and do not
  // capture this.
  std::weak_ptr<UIButton> button = middle_;
  UIAnimation::animate(
      UIAnimation::manager(), kReleaseSeconds,
      [button, start](UIAnimationController*) {
        if (auto b = button.lock()) b->setPosition(start);
      },
      [button, start](uint32_t, UIAnimationController*) {
        if (auto b = button.lock()) b->setPosition(start);
      },
      UIEasing::cubicOut, UIAnimation::AO_Retarget | UIAnimation::AO_Controller, middle_.get());
}

void UIReplayControl::onDraw(UIDrawContext* ctx) {
  if (!spread_) return;
  const UISize& size = *getSize();
  ctx->drawLine({50.0f, size.height / 2}, {size.width - 50.0f, size.height / 2}, trackColor_, 1.0f);
}

}  // namespace app
