#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UILabel;
class UINavigationController;

// The bar above a navigation controller's content: a back button and a title, shown by the bar
// style (0 neither, 1 back button, 2 both, 3 title). The back button goes back through the owner,
// or through the bar's own callback when there is none. Main thread only; made with
// std::make_shared.
class UINavigationBar : public UIView {
 public:
  enum : uint32_t { NBS_None = 0, NBS_Back = 1, NBS_BackAndTitle = 2, NBS_Title = 3 };
  using BackCallback = utils::Callback<void(UINavigationBar*)>;

  // The height of size is the back button's side; owner may be null.
  UINavigationBar(uint32_t style, UIPoint origin, UISize size, UINavigationController* owner);
  ~UINavigationBar() override;

  void setBackCallback(const BackCallback& callback) { backCallback_ = callback; }
  // The owner is going away; the back button falls back to the bar's callback.
  void clearOwner() { owner_ = nullptr; }
  const std::shared_ptr<UIButton>& getBackButton() const { return backButton_; }
  const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
  uint32_t getStyle() const { return style_; }

 private:
  void backPressed();

  BackCallback backCallback_;
  UINavigationController* owner_;  // not owned
  std::shared_ptr<UIButton> backButton_;
  std::shared_ptr<UILabel> titleLabel_;
  uint32_t style_;
};
