/*
 * Shows what a press or hover on a grid block will do, through a handle and a swap arrow held as
 * child views. setFrames supplies the geometry, and updateFeedback or hoverAt stores the state and
 * drives toggle_, whose callbacks switch between the resting and the active look. The state has to
 * be stored before toggle_ is shown, because the active look depends on it.
 */
#include "ui/grid_gizmo.h"

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/grid_gizmo_arrow.h"
#include "ui/grid_gizmo_handle.h"

namespace {

UIColor palette(int32_t id, float alpha) {
  UIColor c;
  UIStyle::colorWithAlpha(&c, id, alpha);
  return c;
}

// Overshoots a little before it settles.
float backOut(float t, UIEasing::EEasingStatus) {
  // Runs from 0 at t = 0 to 1 at t = 1, passing about 1.09 at t = 0.5.
  const float u = t - 1.0f;
  return u * u * (2.70158f * u + 1.70158f) + 1.0f;
}

}  // namespace

UIGridGizmo::UIGridGizmo(UIPoint origin, UISize size) : UIView(origin, size), toggle_(0.25f, backOut) {
  toggle_.onHidden = [this] { applyRestingLook(); };
  toggle_.onShown = [this] { applyActiveLook(); };
  setUserInteraction(UI_Ignore);
  setCacheMode(0);
  handle_ = std::make_shared<UIGridGizmoHandle>(UIPoint{0.0f, 0.0f}, size);
  addSubview(handle_);
  arrow_ = std::make_shared<UIGridGizmoArrow>(UIPoint{0.0f, 0.0f}, size);
  arrow_->setHidden(true);
  addSubview(arrow_);
}

// The toggle's callbacks capture this, so its animations are stopped and the callbacks cleared
// before the members go away.
UIGridGizmo::~UIGridGizmo() {
  UIAnimation::manager()->stopAnimationsOf(&toggle_);
  toggle_.onHidden = {};
  toggle_.onShown = {};
}

void UIGridGizmo::layoutSubviews(const UILayoutChange&) { applyRestingLook(); }

void UIGridGizmo::setFrames(const UIRect& frame, const UIRect& inner) {
  frame_ = frame;
  inner_ = inner;
  // Kept to turn target rectangles from the grid's coordinates into the gizmo's own.
  origin_ = {frame.left, frame.top};
}

void UIGridGizmo::applyRestingLook() {
  handle_->setPosition({0.0f, 0.0f});
  handle_->setSize(*getSize());
  handle_->setColor(palette(18, 0.6f));
  // The width difference holds both margins, so a quarter of it is half a margin: margins of 20
  // give 10.
  handle_->setLook((frame_.width() - inner_.width()) * 0.25f, 3.0f);
}

void UIGridGizmo::applyActiveLook() {
  if (state_ == GZ_Resize) {
    handle_->setLook(6.0f, 5.0f);
    return;
  }
  handle_->setLook(0.0f, 2.0f);
  handle_->setColor(palette(1, 0.6f));
}

void UIGridGizmo::resetLook() {
  UIAnimation::manager()->stopAnimationsOf(&toggle_);
  toggle_.hide(0.0f);
}

// UIGrid passes its DS_ value here and it is compared with GZ_ values, so both sets have to agree.
void UIGridGizmo::updateFeedback(const UIPoint*, bool pressed, uint32_t dragState, const UIRect* target) {
  const uint32_t previous = state_;
  state_ = dragState;
  const bool hasTarget = target && !target->isEmpty();
  if (pressed) {
    if (dragState == GZ_None) {
      handle_->setColor(palette(22, 0.4f));
    } else if (previous == GZ_None) {
      handle_->setColor(dragState == GZ_Move ? palette(1, 0.6f) : palette(18, 0.6f));
    }
    // Once the active look shows, the handle follows the target cell by cell.
    if (dragState <= GZ_Move) {
      if (toggle_.isShown() && hasTarget) {
        const UISize& s = *handle_->getSize();
        // Centres the handle on the target without resizing it. A target from 100 to 200 with
        // origin 80 has its centre at 70, so a handle 60 wide is placed at 40.
        const float cx = (target->left + target->right) * 0.5f - origin_.x;
        const float cy = (target->top + target->bottom) * 0.5f - origin_.y;
        handle_->setPosition({cx - s.width * 0.5f, cy - s.height * 0.5f});
      }
      toggle_.show(0.0f, 0.2f);
    } else if (dragState == GZ_Resize) {
      if (toggle_.isShown() && hasTarget) {
        handle_->setPosition({target->left - origin_.x, target->top - origin_.y});
        handle_->setSize(target->size());
      }
      toggle_.show(0.0f, 0.0f);
    }
  } else {
    toggle_.hide(dragState == GZ_Move ? 0.5f : 0.0f);
  }
  if (dragState != previous) {
    // Alpha changes only on entering or leaving GZ_Remove, so the handle is invisible for as long
    // as a release would remove the item.
    if (dragState == GZ_Remove) handle_->setAlpha(0.0f);
    if (previous == GZ_Remove) handle_->setAlpha(1.0f);
  }
}

// Returns true if the visible gizmo claims the point, which keeps the grid from marking a free
// cell. A single item is claimed too, but with GZ_None instead of a move or resize state.
bool UIGridGizmo::hoverAt(const UIPoint& p, int32_t itemCount) {
  const bool visible = !isHidden();
  if (itemCount == 0 && visible) toggle_.hide(0.0f);
  if (!(p.x >= frame_.left && p.x <= frame_.right && p.y >= frame_.top && p.y <= frame_.bottom) || itemCount < 1 ||
      !visible) {
    return false;
  }
  const bool inner = p.x >= inner_.left && p.x <= inner_.right && p.y >= inner_.top && p.y <= inner_.bottom;
  const uint32_t previous = state_;
  state_ = itemCount > 1 ? (inner ? GZ_Move : GZ_Resize) : GZ_None;
  toggle_.hide(state_ == GZ_Move ? 0.5f : 0.0f);
  if (previous == GZ_Remove && state_ != GZ_Remove) handle_->setAlpha(1.0f);
  return true;
}
