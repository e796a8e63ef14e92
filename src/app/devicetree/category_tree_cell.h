#pragma once

#include <memory>

#include "ui/table_view_cell.h"
#include "ui/utils/ui_delayed_toggle.h"

class NodeCellInfoPanel;
class UILabel;

// The row of a category ("Cameras", "Favorites"): icon, title, expansion arrow and a "Show"/"Hide"
// hint that fades in while the pointer is over the row. Main thread only; pooled by the table.
class CategoryTreeCell : public UITableViewCell {
 public:
  static constexpr float kHoverSeconds = 0.2f;

  CategoryTreeCell();
  ~CategoryTreeCell() override;

  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void onEditingChanged() override;

  UILabel* getIconLabel() const { return iconLabel_.get(); }
  UILabel* getTitleLabelView() const { return titleLabel_.get(); }
  NodeCellInfoPanel* getArrow() const { return arrow_.get(); }
  UILabel* getHintLabel() const { return hintLabel_.get(); }
  bool isHovered() const { return hovered_; }
  const UIDelayedToggle& hoverToggle() const { return hoverToggle_; }

 private:
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<NodeCellInfoPanel> arrow_;
  std::shared_ptr<UILabel> hintLabel_;
  bool hovered_ = false;
  UIDelayedToggle hoverToggle_;
};
