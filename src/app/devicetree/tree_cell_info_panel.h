#pragma once

#include <memory>
#include <vector>

#include "app/devicetree/tree_data.h"
#include "ui/core/view/ui_view.h"

class UILabel;

// What a cell hands to its info panel: the status entries of its row (a category's list, or one
// entry that carries only the row's device).
struct TreeCellAggregate {
  std::vector<tree::StatusEntry> deviceEntries;
};

// The square view at the right end of a tree row: one centred white label, filled from the row's
// status. Main thread only; owned by its cell.
class TreeCellInfoPanel : public UIView {
 public:
  TreeCellInfoPanel(UIPoint origin, UISize size);
  ~TreeCellInfoPanel() override;

  virtual void update(const TreeCellAggregate& aggregate) {}

  const std::shared_ptr<UILabel>& getLabel() const { return label_; }

 protected:
  std::shared_ptr<UILabel> label_;
};
