#pragma once

#include <memory>

#include "ui/table_view_cell.h"

class UILabel;

// One row of the notification center: a dark rounded band with an icon and a wrapped text.
class UINotificationCell : public UITableViewCell {
 public:
  UINotificationCell();
  ~UINotificationCell() override;

  // Shows the kind's icon (none for kind 0) and places the text beside it.
  void configure(const std::u16string& text, uint32_t kind);
  const std::shared_ptr<UILabel>& getTextLabel() const { return textLabel_; }
  const std::shared_ptr<UILabel>& getIconLabel() const { return iconLabel_; }

 private:
  std::shared_ptr<UIView> background_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> iconLabel_;
};
