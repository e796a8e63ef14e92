/*
 * Lays out a group's row so that the badge follows the end of the name while the arrow keeps to
 * the right edge. The constructor's frames are only a start: layoutSubviews measures the name and
 * sets the label's width and both positions anew, and a new name or a switch of editing mode
 * requests that pass.
 */
#include "app/devicetree/group_tree_cell.h"

#include <algorithm>

#include "app/devicetree/badge_view.h"
#include "app/devicetree/node_cell_info_panel.h"
#include "app/devicetree/tree_cell_style.h"
#include "ui/label.h"

using treecell::palette;

GroupTreeCell::GroupTreeCell() : UITableViewCell({0.0f, 0.0f}, {200.0f, 50.0f}, UIRect{}) {
  constexpr float w = 200.0f;
  setSelectedBackgroundColor(palette(21));
  setIndentationColor(palette(5));
  arrow_ = std::make_shared<NodeCellInfoPanel>(UIPoint{w - 47.0f, 0.0f}, UISize{40.0f, 40.0f});
  arrow_->setAutoresizingMask(treecell::kRightTop);
  addSubview(arrow_);
  nameLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{w - 57.0f, 40.0f}, u"");
  nameLabel_->setAutoresizingMask(treecell::kLeftTop);
  treecell::styleNameLabel(nameLabel_.get(), ~0u, 1);
  addSubview(nameLabel_);
  badge_ = std::make_shared<BadgeView>(UIPoint{150.0f, 0.0f}, UISize{40.0f, 40.0f});
  badge_->setAutoresizingMask(treecell::kRightTop);
  addSubview(badge_);
}

GroupTreeCell::~GroupTreeCell() = default;

void GroupTreeCell::layoutSubviews(const UILayoutChange& change) {
  UITableViewCell::layoutSubviews(change);
  UIRect text;
  nameLabel_->getContentBounds(&text);
  const float textWidth = text.isEmpty() ? 0.0f : text.width();
  const float editInset = isEditing() ? kEditInset : 0.0f;
  const float contentWidth = getContentView()->getSize()->width;
  // At a content width of 300 the name gets at most 210, or 180 while editing; a text 80 wide puts
  // the badge at 90 and, outside editing, the arrow at 253.
  nameWidth_ = std::min(contentWidth - (kNameReserve + editInset), textWidth);
  nameLabel_->setSize({nameWidth_, 40.0f});
  badge_->setPosition({nameWidth_ + 10.0f, 0.0f});
  arrow_->setPosition({contentWidth - (47.0f + editInset), 0.0f});
}

void GroupTreeCell::onEditingChanged() {
  const float alpha = isEditing() ? kEditingAlpha : 1.0f;
  arrow_->setAlpha(alpha);
  badge_->setAlpha(alpha);
  // The edit inset takes effect only in layoutSubviews.
  setNeedsLayout(false);
}

void GroupTreeCell::setName(const char16_t* name) {
  nameLabel_->setText(name ? name : u"");
  setNeedsLayout(false);
  for (const auto& entry : getContentView()->getSubviews()) entry.view->setNeedsLayout(false);
}
