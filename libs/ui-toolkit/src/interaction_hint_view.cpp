/*
 * Points the user at a target view by an animated highlight, with an optional picture of the
 * target and a text bubble. configure takes the target, kind and text, and needs the view to have
 * a parent already. layoutSubviews then sizes the view to enclose target and bubble and starts
 * appear, which leads to emphasise. A staying hint pulses until dismiss fades it out; a passing
 * one runs forth and back once and removes itself. Drawing reads the animated highlight_ and
 * frameWidth_.
 */
#include "ui/interaction_hint_view.h"

#include <algorithm>
#include <cfloat>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr uint32_t kOrdinary = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;
// Running back needs the retargeting bit in the animation manager.
constexpr uint32_t kBackOnce = UIAnimation::AO_AutoReverse | UIAnimation::AO_Retarget;
constexpr uint32_t kPulse = UIAnimation::AO_AutoReverse | UIAnimation::AO_Repeat | UIAnimation::AO_Retarget;

// The lower limit is tested first, which matters when the room is too small and lo exceeds hi:
// with limits 10 and 5, a value of 3 gives 10 and a value of 12 gives 5.
float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

}  // namespace

UIInteractionHintView::UIInteractionHintView() : UIView({}, {}) { setAutoresizingMask(15); }

// The animation steps capture a bare this, so they must not run on after the view is gone.
UIInteractionHintView::~UIInteractionHintView() { UIAnimation::manager()->stopAnimationsOf(this); }

void UIInteractionHintView::configure(const std::shared_ptr<UIView>& target, uint32_t kind, const char16_t* text) {
  UIView* rootView = getParentView();
  FATAL_ASSERT(rootView);
  target_ = target;
  kind_ = kind;
  targetColor_ = {0.0f, 0.0f, 0.0f, 0.0f};
  frameWidth_.setImmediate(0.0f);
  if ((kind == 0 || kind == 1) && target) {
    // Finds the nearest background that is not fully transparent, from the target upwards. onDraw
    // lays it under the picture, which may itself have transparent parts.
    for (UIView* view = target.get(); view; view = view->getParentView()) {
      UIColor colour;
      view->getEffectiveBackgroundColor(&colour, false);
      if (colour.a > 0.0f) {
        targetColor_ = colour;
        break;
      }
    }
    std::shared_ptr<UIView> pictured = target;
    if (IUIViewManager* manager = UIViewManager::instance()) manager->createScreenshot(snapshot_, pictured, 0);
  } else {
    snapshot_.reset();
  }
  text_ = text ? std::u16string(text) : std::u16string();
  // The old layout belongs to the old text; layoutSubviews makes the new one.
  textLayout_.reset();
  setNeedsLayout(false);
}

void UIInteractionHintView::layoutSubviews(const UILayoutChange&) {
  UIView* parent = getParentView();
  std::shared_ptr<UIView> target = target_.lock();
  if (!parent || dismissing_ || !target) return;
  // A running animation still aims at the old geometry. Each completed layout therefore starts the
  // appearance afresh.
  UIAnimation::manager()->stopAnimationsOf(this);

  const UISize room = *parent->getSize();
  const float W = room.width, H = room.height;
  UIRect window;
  target->getWindowFrame(&window);
  UIPoint topLeft, bottomRight;
  // The target may sit anywhere in the window, so both its corners are brought into the parent's
  // coordinates, in which this view is positioned.
  parent->convertFromWindow(&topLeft, {window.left, window.top});
  parent->convertFromWindow(&bottomRight, {window.right, window.bottom});
  const float x0 = topLeft.x, y0 = topLeft.y, x1 = bottomRight.x, y1 = bottomRight.y;
  const float tw = x1 - x0;
  const float m = margin_, p = inset_, g = gap_;
  const UIRect T{x0, y0, x1, y1};
  UIRect F = T;
  bubble_ = {};
  if (!text_.empty()) {
    // A negative bx or by means that the place is still undecided; the steps below fill them in
    // order of preference.
    float bw = kBubbleWidth, bh = 0.0f, bx = -1.0f, by = -1.0f;
    if (snapshot_) {
      if (W >= 2 * m + kBubbleWidth) {
        // With a picture, the bubble goes beside the target on the side with more room, provided
        // it fits there with gap and margin. Otherwise bx stays undecided and the bubble ends up
        // above or below.
        if (x0 <= W - x1 && W - x1 > m + kBubbleWidth + g) {
          bx = x1 + g;
        } else if (x0 > W - x1 && x0 > m + kBubbleWidth + g) {
          bx = x0 - g - kBubbleWidth;
        }
      } else {
        bw = W - 2 * m;
      }
    } else if (tw >= 2 * m + kBubbleWidth) {
      if (tw > 2 * m + 400.0f) bw = 2 * m + 400.0f;
    } else {
      bw = tw - 2 * m;
    }
    IUIViewManager* manager = UIViewManager::instance();
    UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
    UITextContext* textContext = graphics ? graphics->getTextContext() : nullptr;
    if (textContext) {
      UITextFormat* format = textContext->getTextFormat(3, 0.0f);
      UITextLayoutParams params;
      params.horizontalAlignment = 2;
      params.verticalAlignment = 0;
      // The text wraps at the bubble's inner width with no limit on height, so the measured height
      // decides how tall the bubble gets.
      params.maxWidth = bw - 2 * p;
      params.maxHeight = FLT_MAX;
      params.flags = 0;
      UINativeTextLayout* layout =
          textContext->createTextLayout(text_.c_str(), static_cast<uint32_t>(text_.size()), format, &params);
      if (layout) {
        bh = 2 * p + textContext->getTextMetrics(layout).height;
        textLayout_ = UITextLayout::create(textContext, layout);
      }
    }
    // Without a picture, a target that is tall enough takes the bubble inside, near its bottom
    // edge.
    if (!snapshot_ && y1 - y0 > 2 * m + bh) {
      by = clamp(y1 - m - bh, m, H - m - bh);
      bx = clamp(x0 + (tw - bw) / 2, m, W - m - bw);
    }
    // A bubble beside the target is centred on it vertically, as far as the parent's margins
    // allow.
    if (bx >= 0.0f && by < 0.0f) by = clamp(y0 + (y1 - y0 - bh) / 2, m, H - m - bh);
    // Last choice: below the target if there is at least as much room as above, else above. A
    // target from 100 to 140 in a parent 600 high has 460 below, so the bubble starts at 140 plus
    // the gap.
    if (bx < 0.0f) {
      by = y0 <= H - y1 ? y1 + g : y0 - g - bh;
      bx = clamp(x0 + (tw - bw) / 2, m, W - m - bw);
    }
    const UIRect bubble{bx, by, bx + bw, by + bh};
    // The view's frame is the union of target and bubble. An inverted target rectangle would spoil
    // the union, so the bubble then counts alone.
    F = (x1 < x0 || y1 < y0) ? bubble
                             : UIRect{std::min(T.left, bubble.left), std::min(T.top, bubble.top),
                                      std::max(T.right, bubble.right), std::max(T.bottom, bubble.bottom)};
    // From here on the rectangles are relative to the view's own corner. With the frame starting
    // at 50 and the target at 300, the target is drawn at 250.
    bubble_ = {bubble.left - F.left, bubble.top - F.top, bubble.right - F.left, bubble.bottom - F.top};
  }
  setPosition({F.left, F.top});
  setSize(F.size());
  targetRect_ = {T.left - F.left, T.top - F.top, T.right - F.left, T.bottom - F.top};
  highlight_.setImmediate(targetRect_);
  appear();
}

// Grows the target rectangle by amount on every side, then shrinks it about its centre to the
// picture's proportions so that the picture is not distorted. An 80 by 80 target with amount 10
// gives 100 by 100; a 200 by 100 picture reduces that to 100 by 50.
UIRect UIInteractionHintView::fittedHighlight(float amount) const {
  UIRect r{targetRect_.left - amount, targetRect_.top - amount, targetRect_.right + amount, targetRect_.bottom + amount};
  if (!snapshot_) return r;
  const UISize& s = snapshot_->getSize();
  if (!(s.width > 0.0f && s.height > 0.0f) || !(r.width() > 0.0f)) return r;
  const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  if (r.height() / r.width() > s.height / s.width) {
    const float h = r.width() * s.height / s.width;
    r.top = cy - h / 2;
    r.bottom = cy + h / 2;
  } else {
    const float w = r.height() * s.width / s.height;
    r.left = cx - w / 2;
    r.right = cx + w / 2;
  }
  return r;
}

void UIInteractionHintView::appear() {
  frameWidth_.setImmediate(0.0f);
  setAlpha(0.0f);
  // A passing hint skips the entrance, since its single emphasis already brings it in from alpha 0
  // and back.
  if (!stays_ || dismissing_) {
    emphasise(false);
    return;
  }
  // Starts 10 larger on each side and closes in on the target while fading in.
  highlight_.setImmediate(fittedHighlight(10.0f));
  std::weak_ptr<UIView> weak = weak_from_this();
  const UIRect to = targetRect_;
  UIAnimation::animate(
      UIAnimation::manager(), 1.0f,
      [this, to](UIAnimationController*) {
        setAlpha(1.0f);
        highlight_ = to;
        frameWidth_ = 1.0f;
      },
      [weak](uint32_t result, UIAnimationController*) {
        std::shared_ptr<UIView> self = weak.lock();
        // Pulsing begins only after a finished entrance; one cut short by a new layout or by
        // dismiss must not start it.
        if (self && result == EAS_Finished) static_cast<UIInteractionHintView*>(self.get())->emphasise(true);
      },
      UIEasing::cubicIn, kOrdinary, this);
}

void UIInteractionHintView::emphasise(bool final) {
  if (!getParentView() || dismissing_) return;
  // A passing hint with text runs for 3.2 instead of 0.4 and swells by 8 instead of 2, which
  // leaves time to read.
  const bool long_ = !final && !text_.empty();
  const float duration = long_ ? 3.2f : 0.4f;
  const UIRect to = fittedHighlight(long_ ? 8.0f : 2.0f);
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), duration,
      [this, to](UIAnimationController*) {
        setAlpha(1.0f);
        highlight_ = to;
        frameWidth_ = 2.0f;
      },
      [weak, final](uint32_t result, UIAnimationController*) {
        std::shared_ptr<UIView> self = weak.lock();
        // The local shared pointer keeps the view alive while it leaves its parent.
        if (self && !final && result == EAS_Finished) self->removeFromParent(false);
      },
      UIEasing::cubicInOut, final ? kPulse : kBackOnce, this);
  // Holds the focus so that a key press can dismiss the hint; onEvent gives the focus back to the
  // target.
  becomeFirstResponder();
}

void UIInteractionHintView::dismiss() {
  // Passing hints are left alone here, as emphasise removes them when it ends.
  if (!stays_ || !getParentView()) return;
  // Set before the animations stop, so that a layout or an emphasise call from now on cannot bring
  // the hint back.
  dismissing_ = true;
  UIAnimation::manager()->stopAnimationsOf(this);
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), 0.4f, [this](UIAnimationController*) { setAlpha(0.0f); },
      [weak](uint32_t, UIAnimationController*) {
        if (std::shared_ptr<UIView> self = weak.lock()) self->removeFromParent(false);
      },
      UIEasing::cubicOut, kOrdinary, this);
}

bool UIInteractionHintView::onPointerDown(const UIInputEvent*) {
  dismiss();
  return false;
}

bool UIInteractionHintView::onEvent(const UIInputEvent* form) {
  if (form->type == UET_UnhandledKeyDown) {
    dismiss();
    // The focus returns at once, without waiting for the fade to end.
    if (std::shared_ptr<UIView> target = target_.lock()) target->becomeFirstResponder();
  }
  return UIView::onEvent(form);
}

void UIInteractionHintView::onDraw(UIDrawContext* ctx) {
  const UIRect& highlight = highlight_.current();
  const UIColor frame = palette(22);
  ctx->setPixelSnapping(true);
  if (!snapshot_) {
    // Only this branch uses the animated frame width; kinds 4 and 5 show no frame at all. With a
    // picture the frame keeps a width of 1.
    if (kind_ != 4 && kind_ != 5) ctx->strokeRect(highlight, frame, frameWidth_.current());
  } else {
    if (targetColor_.a > 0.0f) ctx->fillRect(highlight, targetColor_, 0.0f);
    ctx->drawBitmapInRect(snapshot_, highlight, 1.0f, 0.0f);
    ctx->strokeRect(highlight, frame, 1.0f);
  }
  ctx->setPixelSnapping(false);
  if (textLayout_) {
    ctx->drawRect(bubble_, UIStyle::WHITE, {0.0f, 0.0f, 0.0f, 0.4f}, 1.0f);
    // The inset on each side matches the 2 * p taken off the width when the text was laid out.
    ctx->drawTextLayout(textLayout_->getLayout(), {bubble_.left + inset_, bubble_.top + inset_}, UIStyle::WHITE);
  }
}
