#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UILabel;

// The marker at the slot of a table row being dragged: a glyph with a left border, indented by
// the row's level. Main thread only; owned by its table.
class DragIndicator : public UIView {
 public:
  static constexpr float kSlideSeconds = 0.1f;

  DragIndicator();
  ~DragIndicator() override;

  // Slides the label to x.
  void setIndentation(float x);
  float getIndentation() const { return indentation_; }
  UILabel* getLabel() const { return label_.get(); }

 private:
  std::shared_ptr<UILabel> label_;
  float indentation_ = 0.0f;
};
