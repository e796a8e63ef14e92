/*
 * Shows one tooltip view for whatever lies under the pointer among its parent's descendants. Each
 * pointer update searches the tree for a view with a tooltip provider, measures its text, places
 * the box near the pointer and fades it in. Hiding fades it out and sets the hidden flag only once
 * the fade ends, with fadingOut_ telling a late completion whether the tooltip has been shown
 * again.
 */
#include "ui/tooltip.h"

#include <algorithm>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"

namespace {

constexpr uint32_t kFadeOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;
// The tooltip keeps this far from its parent's edges.
constexpr float kEdge = 5.0f;

}  // namespace

UIToolTip::UIToolTip() : UIView({}, {kMaxWidth, 44.0f}) {
  setUserInteraction(UI_Swallow);
  setAlpha(0.0f);
  setHidden(true);
  label_ = std::make_shared<UILabel>(UIPoint{}, UISize{kMaxWidth, 44.0f}, u"");
  label_->setWordWrap(true);
  addSubview(label_);
  setBackgroundColor(UIStyle::WHITE);
  setBorder(15, *label_->getTextColor(), 1.0f);
  setShadow({}, 6.0f, -3.0f, {0.0f, 0.0f, 0.0f, 0.25f});
}

UIToolTip::~UIToolTip() {
  // The fade callbacks capture a plain pointer to this view, so they must not run after it is
  // gone.
  UIAnimation::manager()->stopAnimationsOf(this);
  label_.reset();
}

void UIToolTip::onHierarchyChanged(int change, UIView*) {
  if (change != HC_Added) return;
  bringToFront();
  setHidden(true);
}

// Searches depth first and lets later matches overwrite earlier ones, so a nested view beats its
// ancestor and a later sibling beats an earlier one. A swallowing view also clears its own match,
// leaving only its descendants as candidates.
void UIToolTip::findCandidate(UIView* view, const UIPoint& pointer, std::weak_ptr<UIView>* candidate) const {
  for (const UISubviewEntry& entry : view->getSubviews()) {
    if (entry.sort_index < 0) continue;
    UIView* child = entry.view.get();
    if (child == this || !child->isVisibleInHierarchy(false) || !child->containsWindowPoint(pointer)) continue;
    if (child->getToolTipProvider()) *candidate = entry.view;
    // A modal layer hides what lies under it.
    if (child->getUserInteraction() == UI_Swallow) candidate->reset();
    findCandidate(child, pointer, candidate);
  }
}

bool UIToolTip::updateForPointer(const UIPoint& pointer) {
  UIView* parent = getParentView();
  if (!parent) return false;
  std::weak_ptr<UIView> weak;
  findCandidate(parent, pointer, &weak);
  std::shared_ptr<UIView> candidate = weak.lock();
  if (!candidate) return false;
  UIHelpItem item;
  if (candidate->getToolTipProvider()(&item, UIHelpItem::kToolTipCount) < 1) return false;
  const char16_t* text = item.title ? item.title : item.text;
  if (!text || (item.flags & UIHelpItem::HF_NoToolTip)) return false;

  label_->setText(text);
  UIRect bounds;
  label_->measureTextBounds(bounds, true, maxWidth_);
  const UISize measured = bounds.size();
  label_->setPosition({5.0f, 3.0f});
  label_->setSize(measured);
  // Leaves 5 units at each side and 3 above and below: text of 80 by 20 gives a box of 90 by 26.
  const UISize size{measured.width + 10.0f, measured.height + 6.0f};
  setSize(size);

  IUIViewManager* manager = UIViewManager::instance();
  const float scale = manager ? manager->getWindowScale() : 1.0f;
  // Dividing by the window scale turns 14 into 7 at scale 2; a scale of zero or less counts as 1.
  const float d = 14.0f / (scale > 0.0f ? scale : 1.0f);
  const UIPoint p{pointer.x + d, pointer.y + d};
  const UISize& room = *parent->getSize();
  const float left = p.x - kEdge, top = p.y - kEdge;
  const float right = p.x + size.width + kEdge, bottom = p.y + size.height + kEdge;
  float shiftX = 0.0f, shiftY = 0.0f;
  if (left < 0.0f) shiftX = -left;
  // In a room 300 wide, a box 100 wide at 250 has right = 355 and shifts by -55, ending 5 short of
  // the edge. If both sides overflow, this shift replaces the left one.
  if (right > room.width) shiftX = room.width - right;
  if (top < 0.0f) shiftY = -top;
  if (bottom > room.height) shiftY = room.height - bottom;
  UIPoint local;
  parent->convertFromWindow(&local, p);
  setPosition({local.x + shiftX, local.y + shiftY});

  bringToFront();
  // Tells the completion of a fade-out still in progress not to hide the view.
  fadingOut_ = false;
  // Unhidden first: a hidden view takes a new alpha at once, which would skip the fade.
  setHidden(false);
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { setAlpha(1.0f); }, {}, UIEasing::quadIn,
      kFadeOptions, this);
  return true;
}

void UIToolTip::hide() {
  // A repeated call does not restart a running fade-out.
  if (isHidden() || fadingOut_) return;
  fadingOut_ = true;
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { setAlpha(0.0f); },
      [weak](uint32_t result, UIAnimationController*) {
        std::shared_ptr<UIView> self = weak.lock();
        if (!self) return;
        auto* tip = static_cast<UIToolTip*>(self.get());
        if (!tip->fadingOut_) return;
        tip->fadingOut_ = false;
        // A replaced fade leaves the view unhidden, since another animation has taken over.
        if (result != EAS_Replaced) tip->setHidden(true);
      },
      UIEasing::quadOut, kFadeOptions, this);
}
