#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"

class UIDelayedToggle;
class UILabel;

namespace app {

// A tappable row with an icon and a title (the sharing popover's actions): highlighted while
// pressed, runs its action on release. Main thread only; owned by its parent view.
class UISharingView : public UIView {
 public:
  static constexpr float kHighlightSeconds = 0.2f;

  // icon: a glyph of the icon font, or null for a title across the whole row.
  UISharingView(UIPoint origin, UISize size, const char16_t* title, const char16_t* icon);
  ~UISharingView() override;

  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;

  utils::Callback<void()> action_;

  UILabel* iconLabel() const { return iconLabel_.get(); }
  UILabel* titleLabel() const { return titleLabel_.get(); }
  bool isHighlightPending() const;

 private:
  void setLook(int32_t background, int32_t text);

  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UILabel> titleLabel_;
  std::unique_ptr<UIDelayedToggle> highlight_;
  bool tracking_ = false;
};

}  // namespace app
