#pragma once

#include <memory>

#include "ui/table_view_cell.h"

class UILabel;

// A row of two lines of text that takes no input (the hint under "Favorites" while there is no
// favorite). Main thread only; pooled by the table.
class InfoTreeCell : public UITableViewCell {
 public:
  InfoTreeCell();
  ~InfoTreeCell() override;

  void setText(const char16_t* text);
  void setDetailText(const char16_t* text);

  UILabel* getTextLabel() const { return textLabel_.get(); }
  UILabel* getDetailTextLabel() const { return detailLabel_.get(); }

 private:
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailLabel_;
};
