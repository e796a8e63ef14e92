/*
 * Shows wrapped text in a scroll view through one label. Setting the text only requests a layout;
 * the layout pass then measures the label at the view's width, positions it by its alignment and
 * fits the scrollable content around it.
 */
#include "ui/text_box.h"

#include "ui/label.h"

UITextBox::UITextBox(UIPoint origin, UISize size, const char16_t* text) : UIScrollView(origin, size) {
  label_ = std::make_shared<UILabel>(origin, size, text);
  label_->setWordWrap(true);
  UIScrollView::addSubview(label_);
  if (text) updateLayout();
}

UITextBox::~UITextBox() = default;

void UITextBox::setText(const std::u16string& text) {
  label_->setText(text);
  setNeedsLayout(false);
}

void UITextBox::getContentBounds(UIRect* out) const { label_->measureTextBounds(*out, true, -1.0f); }

void UITextBox::updateLayout() {
  const UISize size = *getSize();
  UIRect bounds;
  label_->measureTextBounds(bounds, true, size.width - 2.0f * inset_);
  const float tw = bounds.width();
  const float th = bounds.height();
  // Centres the text while at least 4 units are spare, else starts at the inset: height 100 gives
  // 10 for text 80 high, but inset_ for 98.
  const float y = size.height - th >= 4.0f ? (size.height - th) / 2.0f : inset_;
  float x = inset_;
  switch (label_->getTextAlignment()) {
    case 1: x = size.width - tw - inset_; break;
    case 2: x = (size.width - tw) / 2.0f; break;
    default: break;
  }
  label_->setPosition({x, y});
  label_->setSize({tw, th});
  setContentSize({size.width, th + 2.0f * y});
  setContentOffset({0.0f, 0.0f}, false, true);
}

void UITextBox::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  updateLayout();
}
