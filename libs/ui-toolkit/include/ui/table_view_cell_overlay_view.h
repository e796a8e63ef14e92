#pragma once

#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

// Draws a table cell's separator line above its content. Main thread only; owned by its cell.
class UITableViewCellOverlayView : public UIView {
 public:
  struct Separator {
    UIColor color;
    float width = 0.0f;
    float leftInset = 0.0f;
    float rightInset = 0.0f;
  };

  UITableViewCellOverlayView(UIPoint origin, UISize size) : UIView(origin, size) {}
  ~UITableViewCellOverlayView() override;

  void onDraw(UIDrawContext* ctx) override;

  void setSeparator(const Separator& separator);
  const Separator& getSeparator() const { return separator_; }

 private:
  Separator separator_;
};
