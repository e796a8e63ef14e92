#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"
#include "ui/utils/ui_delayed_toggle.h"

class UILabel;

// A section with a 40-pixel header over the caller's content: a click on the header collapses
// the section to its header or expands it again, animated, with a turning arrow and a hover hint
// that says what a click will do. Main thread only; made with std::make_shared.
class UICollapsibleView : public UIView {
 public:
  static constexpr float kHeaderHeight = 40.0f;
  enum : uint32_t { CR_KeepTop = 0, CR_KeepBottom = 1 };

  // (view, the state before the toggle), just before it animates.
  utils::Callback<void(UICollapsibleView*, bool)> onWillToggle;
  // (view, the new state), when the animation finished normally.
  utils::Callback<void(UICollapsibleView*, bool)> onDidToggle;

  UICollapsibleView(UIPoint origin, UISize size, std::shared_ptr<UIView> content);
  ~UICollapsibleView() override;

  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;

  void setTitleText(const std::u16string& text);
  void setIconText(const std::u16string& text);
  void setHeaderColor(const UIColor& color) { hoverColor_ = color; }
  // Edges 1, 2, 4, 8 or 15 spread over the header, the hint and the content; others do nothing.
  void setBorder(uint32_t edges, const UIColor& color, float width);
  // 0 keeps the top edge in place, 1 the bottom edge (the section grows and shrinks upwards).
  void setContentResizing(uint32_t mode);
  void setExpanded(bool expanded);
  // The state before a running toggle until its animation ends.
  bool isExpanded() const { return expanded_; }
  float getContentHeight() const;
  void toggle();

  bool isHovering() const { return hovering_; }
  const std::shared_ptr<UIView>& getHeader() const { return header_; }
  const std::shared_ptr<UILabel>& getHintLabel() const { return hintLabel_; }
  const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
  const std::shared_ptr<UILabel>& getArrowLabel() const { return arrowLabel_; }
  UIView* getContent() const { return content_; }

 private:
  void applyNormalLook();
  void applyHoverLook();
  const char16_t* hintText(bool expanded) const;

  bool hovering_ = false;
  bool expanded_ = true;
  // Where the running toggle goes; a second click reverses it from there.
  bool targetExpanded_ = true;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UILabel> hintLabel_;
  std::shared_ptr<UILabel> arrowLabel_;
  UIView* content_;  // also held as a subview
  std::shared_ptr<UIView> header_;
  UIDelayedToggle hoverToggle_;
  uint32_t contentResizing_ = CR_KeepTop;
  UIColor hoverColor_{162.0f / 255.0f, 186.0f / 255.0f, 210.0f / 255.0f, 1.0f};
  UIColor textColor_;
};
