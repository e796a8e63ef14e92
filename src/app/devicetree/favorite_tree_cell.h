#pragma once

#include <memory>
#include <string>

#include "ui/table_view_cell.h"

class UILabel;

// The row of a favorite: its name. Main thread only; pooled by the table.
class FavoriteTreeCell : public UITableViewCell {
 public:
  FavoriteTreeCell();
  ~FavoriteTreeCell() override;

  void setName(const std::u16string& name);

  UILabel* getNameLabel() const { return nameLabel_.get(); }

 private:
  std::shared_ptr<UILabel> nameLabel_;
};
