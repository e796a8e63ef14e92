#pragma once

#include <memory>

#include "ui/table_view_cell.h"

class BadgeView;
class NodeCellInfoPanel;
class UILabel;

// The row of a group: its name, a badge counting the devices below it just right of the name,
// and the expansion arrow. Main thread only; pooled by the table.
class GroupTreeCell : public UITableViewCell {
 public:
  static constexpr float kNameReserve = 90.0f;
  static constexpr float kEditInset = 30.0f;
  static constexpr float kEditingAlpha = 0.6f;

  GroupTreeCell();
  ~GroupTreeCell() override;

  void layoutSubviews(const UILayoutChange& change) override;
  void onEditingChanged() override;

  void setName(const char16_t* name);

  NodeCellInfoPanel* getArrow() const { return arrow_.get(); }
  UILabel* getNameLabel() const { return nameLabel_.get(); }
  BadgeView* getBadge() const { return badge_.get(); }
  float getNameWidth() const { return nameWidth_; }

 private:
  std::shared_ptr<NodeCellInfoPanel> arrow_;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<BadgeView> badge_;
  float nameWidth_ = 0.0f;
};
