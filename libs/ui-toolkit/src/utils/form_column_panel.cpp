/*
 * Stacks the visible subviews of a column from top to bottom and fits the column's height to them.
 * One routine does both jobs: getContentBounds() runs it to measure, layoutSubviews() to place. A
 * changed height is applied to the column and reported through sizeChangedCallback, and expanding
 * or collapsing lays out the parent column so that its content moves along.
 */
#include <algorithm>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"

using Column = UIFormLayouter::UIColumnPanel;

namespace {
constexpr uint32_t kAnimationOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;
}

Column::UIColumnPanel(UIPoint origin, UISize size, const float insets[4], float spacing, UIColumnPanel* parent)
    : UIView(origin, size), spacing_(spacing), parent_(parent) {
  std::copy(insets, insets + 4, insets_);
  setClipsToBounds(true);
  setCacheMode(0);
}

// The expand animation captures a plain this, so it must not outlive the column.
Column::~UIColumnPanel() { UIAnimation::manager()->stopAnimationsOf(this); }

void Column::layoutSubviews(const UILayoutChange&) { layout(false); }

void Column::onEnabledChanged(bool enabled) {
  if (std::shared_ptr<UIToggleButton> header = header_.lock()) header->setEnabled(enabled);
}

void Column::getContentBounds(UIRect* out) const {
  const UISize size = const_cast<Column*>(this)->layout(true);
  *out = {0.0f, 0.0f, size.width, size.height};
}

UISize Column::layout(bool measureOnly) {
  float w = getSize()->width;
  if (maxContentWidth_ > 0.0f && maxContentWidth_ < w) w = maxContentWidth_;
  float y = insets_[1];
  for (const UISubviewEntry& entry : getSubviews()) {
    if (entry.sort_index < 0) continue;
    UIView* element = entry.view.get();
    // At width 400 with side insets 10 and 20, an element gets 370 and starts at x = 10.
    float a = w - (insets_[0] + insets_[2]);
    float x = insets_[0];
    // Nested columns span the whole width; their own insets hold the margins.
    if ((element->getAutoresizingMask() & 3) == 0) {
      a = w;
      x = 0.0f;
    }
    if (!element->isVisibleInHierarchy(false)) continue;
    // The width goes in before the bounds are read, because wrapped text gets its height from it.
    // The old height is a placeholder until h is known.
    if (!measureOnly) element->setSize({a, element->getSize()->height});
    UIRect bounds;
    element->getContentBounds(&bounds);
    float h = bounds.bottom - bounds.top;
    // An element whose single subview is a wrapping label takes the height of that text at the new
    // width instead of its own bounds.
    if (element->getSubviews().size() == 1) {
      for (const UISubviewEntry& child : element->getSubviews()) {
        auto* label = dynamic_cast<UILabel*>(child.view.get());
        if (!label || !label->getWordWrap()) continue;
        UIRect text;
        label->measureTextBounds(text, true, a);
        label->setSize(text.size());
        h = text.height();
      }
    }
    if (!measureOnly) {
      element->setSize({a, h});
      element->setPosition({x, y});
    }
    y += h + spacing_;
  }
  // Takes back the gap after the last element: top 10, heights 20 and 30, spacing 5 and bottom 10
  // give 70 - 5 + 10 = 75.
  float height = y - spacing_ + insets_[3];
  if (!isVisibleInHierarchy(false)) height = 0.0f;
  const UISize result{getSize()->width, height};
  if (!measureOnly && height != getSize()->height) {
    setSize(result);
    if (sizeChangedCallback) sizeChangedCallback(this, result);
  }
  return result;
}

void Column::setExpanded(bool shown, bool animated, bool notify) {
  if (isVisibleInHierarchy(false) == shown) return;
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), animated ? 0.3f : 0.0f,
      [this, shown](UIAnimationController*) {
        if (parent_) {
          // The parent is laid out with the column already in its final state, so the siblings
          // move to their end positions.
          setHidden(!shown);
          setAlpha(1.0f);
          parent_->layout(false);
          // A closing column has to stay visible while it fades; the completion below hides it for
          // good.
          if (!shown) setHidden(false);
        }
        setAlpha(shown ? 1.0f : 0.0f);
      },
      [weak, shown](uint32_t, UIAnimationController*) {
        // The completion holds the column weakly, so it does nothing once the column is gone.
        std::shared_ptr<UIView> self = weak.lock();
        // Opened again during the fade-out, the column is on its way back in and stays.
        if (self && !shown && !(self->getAlpha() > 0.0f)) self->setHidden(true);
      },
      UIEasing::cubicInOut, kAnimationOptions, this);
  if (std::shared_ptr<UIToggleButton> header = header_.lock()) header->setChecked(shown, false);
  if (notify && expandedChangedCallback) expandedChangedCallback(this, shown);
}
