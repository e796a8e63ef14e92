/*
 * Declares a button that keeps its glyph apart from the title, with its own text, font class,
 * rectangle and colours. It overrides the base button's drawing, content bounds, state and icon
 * layout functions, so the glyph takes part in each of them. The side the glyph sits on is given
 * at construction and has no setter.
 */
#pragma once

#include <cstdint>
#include <string>

#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/ui_rect.h"

// A button with one icon-font glyph left of, right of, above or below its title. Main thread
// only; made with std::make_shared.
class UIIconButton : public UIButton {
 public:
  enum : uint32_t { IP_Left = 0, IP_Right = 1, IP_Above = 2, IP_Below = 3 };
  static constexpr float kSpacing = 5.0f;

  // Takes no icon font class, so it has to choose iconFontClass_ itself: that member has no
  // initializer.
  UIIconButton(EIcon icon, const char16_t* title, const UIPoint& origin, const UISize& size, uint32_t iconPosition);
  UIIconButton(EIcon icon, uint32_t iconFontClass, const char16_t* title, const UIPoint& origin, const UISize& size,
               uint32_t iconPosition);
  ~UIIconButton() override;

  void onDraw(UIDrawContext* ctx) override;
  void getContentBounds(UIRect* out) const override;
  void onStateChanged(uint32_t state) override;
  void layoutIcon(bool redraw) override;

  void setIconColor(const UIColor& color);
  void setIconOffset(const UIPoint& offset);
  const UIRect& getIconRect() const { return iconRect_; }
  const UIColor& getDrawnIconColor() const { return drawnIconColor_; }

 private:
  void updateDrawnColor();

  UIRect iconRect_;
  UIPoint iconOffset_;
  float spacing_ = kSpacing;
  uint32_t iconPosition_;
  UIColor iconColor_;
  UIColor stateColor_;
  std::u16string iconText_;
  uint32_t iconFontClass_;
  UIColor drawnIconColor_;
};
