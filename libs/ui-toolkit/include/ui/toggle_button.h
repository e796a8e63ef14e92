#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

// A two-state control (check box, radio button, option chip, half of a switch) with a title or,
// without one, a glyph per state; flips on a tap or Space. Main thread only; made with
// std::make_shared.
class UIToggleButton : public UIView {
 public:
  // Visual states; 3 (or more) addresses all.
  enum : uint32_t { TS_Normal = 0, TS_Checked = 1, TS_Highlighted = 2, TS_All = 3 };
  struct Border {
    uint32_t edges = 0;
    UIColor color;
    float width = 0.0f;
    bool devicePixels = false;
  };
  using ChangeCallback = utils::Callback<void(UIToggleButton*, const UIInputEvent*)>;

  ChangeCallback onChange;

  UIToggleButton(const UIPoint& origin, const UISize& size, const std::u16string& title);
  // Kinds 0 and 1 take their glyphs from the icon table, 2 from U+E070 / U+E0A3.
  UIToggleButton(const UIPoint& origin, const UISize& size, uint32_t kind);
  ~UIToggleButton() override;

  void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                      const float borderWidths[4]) override;
  void onDraw(UIDrawContext* ctx) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onCharacter(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override { return onCharacter(form); }
  bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous) override;
  void didResignFirstResponder(std::shared_ptr<UIView>& next) override;

  void setChecked(bool checked, bool notify);
  bool isChecked() const { return checked_; }
  void toggle(const UIInputEvent* event);
  void setRadioBehavior(uint32_t radio) { radio_ = radio; }
  uint32_t getRadioBehavior() const { return radio_; }
  void setTitle(const std::u16string& title);
  const std::u16string& getTitle() const { return title_; }
  void setFontClass(uint32_t fontClass);
  void setTitleAlignment(uint32_t alignment);
  void setTitleVerticalAlignment(uint32_t alignment);
  void setTitleInsets(const UIRect& insets);
  using UIView::setBackgroundColor;
  void setTitleColor(const UIColor& color, uint32_t state);
  void setBackgroundColor(const UIColor& color, uint32_t state);
  void setBorder(uint32_t edges, const UIColor& color, float width, uint32_t state, bool devicePixels);
  void setGlyph(bool unchecked, char16_t glyph) { glyphs_[unchecked ? 0 : 1] = glyph; }
  char16_t getGlyph(bool unchecked) const { return glyphs_[unchecked ? 0 : 1]; }
  // A tap on the label flips the button while it is enabled; the previous label loses its
  // recognizers. The label is never dimmed with the button: a disabled box still has a text that reads.
  void attachLabel(const std::shared_ptr<UIView>& label);

  uint32_t visualState();
  const UIColor& getTitleColor(uint32_t state) const { return titleColors_[state % 3]; }
  const UIColor& getStateBackgroundColor(uint32_t state) const { return backgroundColors_[state % 3]; }

 private:
  void applyDefaults();

  bool pressed_ = false;
  UIColor titleColors_[3];
  UIColor backgroundColors_[3];
  Border borders_[3];
  std::u16string title_;
  bool checked_ = false;
  bool highlighted_ = false;
  char16_t glyphs_[2] = {0, 0};
  uint32_t radio_ = 0;
  uint32_t fontClass_ = 8;
  uint32_t titleAlignment_ = 2;
  uint32_t titleVerticalAlignment_ = 2;
  UIRect titleInsets_;
  std::weak_ptr<UIView> label_;
};
