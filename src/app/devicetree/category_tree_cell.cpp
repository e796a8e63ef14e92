/*
 * Lays out a category row and shows a hint while the pointer is over it. Pointer events only
 * record the hover state and drive hoverToggle_; its two callbacks then change the hint's opacity
 * and the row's background. Editing hides the arrow and makes the row ignore hover events.
 */
#include "app/devicetree/category_tree_cell.h"

#include "app/devicetree/node_cell_info_panel.h"
#include "app/devicetree/tree_cell_style.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

using treecell::palette;

CategoryTreeCell::CategoryTreeCell()
    : UITableViewCell({0.0f, 0.0f}, {200.0f, 50.0f}, UIRect{}), hoverToggle_(kHoverSeconds, UIEasing::cubicInOut) {
  constexpr float w = 200.0f;
  setSelectedBackgroundColor(palette(21));
  iconLabel_ = std::make_shared<UILabel>(UIPoint{8.0f, 0.0f}, UISize{38.0f, 40.0f}, u"");
  iconLabel_->setAutoresizingMask(treecell::kLeftTop);
  iconLabel_->setFont(8, 30.0f);
  iconLabel_->setTextColor(palette(35));
  iconLabel_->setTextAlignment(2);
  iconLabel_->setVerticalAlignment(2);
  addSubview(iconLabel_);
  titleLabel_ = std::make_shared<UILabel>(UIPoint{48.0f, 0.0f}, UISize{140.0f, 40.0f}, u"");
  titleLabel_->setAutoresizingMask(treecell::kLeftTop);
  treecell::styleNameLabel(titleLabel_.get(), ~0u, 4);
  addSubview(titleLabel_);
  // Positions assume the initial width of 200: the arrow spans 153 to 193, and the hint below
  // spans 55 to 155, across the title's area.
  arrow_ = std::make_shared<NodeCellInfoPanel>(UIPoint{w - 47.0f, 0.0f}, UISize{40.0f, 40.0f});
  arrow_->setAutoresizingMask(treecell::kRightTop);
  addSubview(arrow_);
  hintLabel_ = std::make_shared<UILabel>(UIPoint{w - 145.0f, 0.0f}, UISize{100.0f, 40.0f}, u"");
  hintLabel_->setAutoresizingMask(treecell::kRightTop);
  UIStyle::styleLabel(hintLabel_.get(), 0);
  hintLabel_->setTextAlignment(2);
  hintLabel_->setVerticalAlignment(1);
  hintLabel_->setTextColor(palette(37));
  // The hint starts fully transparent and stays in the view tree, so showing it takes no more than
  // an opacity change.
  hintLabel_->setAlpha(0.0f);
  addSubview(hintLabel_);
  hoverToggle_.onShown = [this] {
    hintLabel_->setAlpha(1.0f);
    setBackgroundColor(kHighlightedColor);
  };
  hoverToggle_.onHidden = [this] {
    hintLabel_->setAlpha(0.0f);
    // The normal colour is read when the hint hides, so a change made during the hover is
    // respected.
    setBackgroundColor(getNormalColor());
  };
}

CategoryTreeCell::~CategoryTreeCell() {
  // Animations of the toggle are stopped before its callbacks are cleared, because those callbacks
  // capture this cell and must not run once it is destroyed.
  UIAnimation::manager()->stopAnimationsOf(&hoverToggle_);
  hoverToggle_.onShown = {};
  hoverToggle_.onHidden = {};
}

bool CategoryTreeCell::onPointerHover(const UIInputEvent* form) {
  if (isEditing()) return false;
  const UIPoint p{static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
  if (containsWindowPoint(p)) {
    hovered_ = true;
    hoverToggle_.show(0.0f, 0.0f);
  } else {
    hovered_ = false;
    hoverToggle_.hide(0.0f);
  }
  return false;
}

void CategoryTreeCell::onPointerCancel(const UIInputEvent* form, uint32_t flags) {
  UITableViewCell::onPointerCancel(form, flags);
  // A cancel ends the hover without looking at the pointer's position.
  hovered_ = false;
  hoverToggle_.hide(0.0f);
}

void CategoryTreeCell::onEditingChanged() { arrow_->setHidden(isEditing()); }
