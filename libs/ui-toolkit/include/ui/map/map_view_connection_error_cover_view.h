#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UILabel;

// Covers a map view whose map server cannot be used: an icon over a message.
class UIMapViewConnectionErrorCoverView : public UIView {
 public:
  UIMapViewConnectionErrorCoverView(UIPoint origin, UISize size, const char16_t* message);
  ~UIMapViewConnectionErrorCoverView() override;

  const std::shared_ptr<UILabel>& getMessageLabel() const { return messageLabel_; }
  const std::shared_ptr<UILabel>& getIconLabel() const { return iconLabel_; }

 private:
  std::shared_ptr<UILabel> messageLabel_;
  std::shared_ptr<UILabel> iconLabel_;
};
