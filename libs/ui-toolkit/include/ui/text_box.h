#pragma once

#include <memory>
#include <string>

#include "ui/scrollview.h"

class UILabel;

// A read-only, word-wrapped text of any length: one label in a scroll view, centred vertically
// when it fits and scrolled from the top when it does not. Main thread only; made with
// std::make_shared.
class UITextBox : public UIScrollView {
 public:
  static constexpr float kInset = 20.0f;

  UITextBox(UIPoint origin, UISize size, const char16_t* text);
  ~UITextBox() override;

  void layoutSubviews(const UILayoutChange& change) override;
  void getContentBounds(UIRect* out) const override;

  UILabel* getLabel() const { return label_.get(); }
  void setText(const std::u16string& text);
  // Sizes and places the label for the view's size and shows the text from its top.
  using UIView::updateLayout;
  void updateLayout();

 private:
  std::shared_ptr<UILabel> label_;
  float inset_ = kInset;
};
