#pragma once

#include <memory>

#include "ui/core/view/i_first_responder_popup_view.h"
#include "ui/core/view/ui_view.h"

class UIDelayedToggle;

// The callout beside the first responder: hosts one content view and shows it above the
// anchor the content names (below it when there is no room), fading in while the content's
// owner is the first responder. A child of the root view for the view manager's whole life.
// Main thread only; made with std::make_shared and owned by the view manager.
class UIFirstResponderPopupView : public UIView {
 public:
  static constexpr float kMargin = 2.0f;
  // Half the width of the arrow's base, and the room kept for it.
  static constexpr float kArrowSize = 5.0f;
  // The outline's fill, (162, 186, 210).
  static constexpr UIColor kFillColor{0.6353f, 0.7294f, 0.8235f, 1.0f};

  UIFirstResponderPopupView();
  ~UIFirstResponderPopupView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  // The keyboard-overlap event moves the popup with the content.
  bool onEvent(const UIInputEvent* form) override;

  // The previous content is disabled and stays a subview; a new one is added and enabled.
  void setContent(std::shared_ptr<IFirstResponderPopupView>& content);
  const std::shared_ptr<IFirstResponderPopupView>& getContent() const { return content_; }
  void setOwner(std::weak_ptr<UIView> owner) { owner_ = std::move(owner); }
  const std::weak_ptr<UIView>& getOwner() const { return owner_; }
  // Fade in or out at once.
  void show();
  void hide();
  // The popup lies below its anchor.
  bool isArrowUp() const { return arrowUp_; }

 private:
  float margin_ = kMargin;
  float arrowSize_ = kArrowSize;
  std::unique_ptr<UIDelayedToggle> fade_;
  std::weak_ptr<UIView> owner_;
  std::shared_ptr<IFirstResponderPopupView> content_;
  bool arrowUp_ = false;
};
