/*
 * Keeps a button's look in four-entry tables indexed by state and declares the input, drawing and
 * layout overrides that work on them. The current state and the toggled flag are stored
 * separately; restState turns the flag into the state that stands for rest. The title's text
 * layout is held next to a dirty flag that starts set, and subclasses read or set that flag
 * through protected accessors. Subclasses can also extend the button through the state and icon
 * hooks, which do nothing here.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/view/ui_view.h"

class UIGraphicsContext;
class UITextContext;
class UITextLayout;
struct UIEvent;

// UIButtonState values; the per-state setters take 4 (or more) for all four.
enum UIButtonState : uint32_t { UBS_Normal = 0, UBS_Highlighted = 1, UBS_Pressed = 2, UBS_Disabled = 3, UBS_All = 4 };

// A push or toggle button with a title whose look follows its state. Tracks a pointer press and
// reacts to Space and Enter. Main thread only; made with std::make_shared.
class UIButton : public UIView {
 public:
  enum : uint32_t { UBB_Push = 0, UBB_Toggle = 1 };
  struct TitleStyle {
    UIColor color;
    uint32_t fontClass = 1;
    float fontSize = 0.0f;
  };
  struct Shadow {
    UIColor color{0.0f, 0.0f, 0.0f, 0.25f};
    UIPoint offset;
    float radius = 0.0f;
    float spread = 0.0f;
  };
  using Handler = utils::Callback<void(UIButton*, const UIEvent&)>;

  Handler onPress;
  Handler onClick;
  Handler onRelease;

  UIButton(const char16_t* title, const UIPoint& origin, const UISize& size, uint32_t elliptic);
  ~UIButton() override;

  // The array parameters are plain pointers, so the compiler does not check their lengths; an
  // override may count on 4 insets, 2 colors and 4 widths only if the caller supplies them.
  void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                      const float borderWidths[4]) override;
  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onCharacter(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override;
  void onEnabledChanged(bool enabled) override;
  void releaseResources() override;
  void getContentBounds(UIRect* out) const override;
  bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous) override;
  void didResignFirstResponder(std::shared_ptr<UIView>& next) override;

  virtual void setTitle(const char16_t* title);
  virtual void updateTextLayout(UIGraphicsContext* graphics, const UISize& box, bool redraw);
  // Empty hook, so an override has no base work to preserve; the same holds for layoutIcon.
  virtual void onStateChanged(uint32_t state) {}
  virtual void layoutIcon(bool redraw) {}

  using UIView::setBackgroundColor;
  using UIView::setBorderColor;
  // Declaring this name here would hide the base class's overloads; the using-declarations above
  // keep the versions without a state callable on a button.
  void setBackgroundColor(const UIColor& color, uint32_t state);
  void setTitleStyle(const UIColor& color, uint32_t fontClass, float size, uint32_t state);
  void setTitleFont(uint32_t fontClass, float size, uint32_t state);
  void setTitleColor(const UIColor& color, uint32_t state);
  void setBorderColor(const UIColor& color, uint32_t state);
  void setTitleAlignment(uint32_t alignment);
  void setTitleVerticalAlignment(uint32_t alignment);
  void setTitleWordWrap(bool wrap);
  void setTitleTruncation(bool truncate);
  void setTitleOffset(const UIPoint& offset);
  // Only stores the mode: the toggled flag and the current look stay as they were.
  void setBehavior(uint32_t behavior) { behavior_ = behavior; }
  void setToggled(bool toggled);
  // Applies the effective-state rule; true when the look changed.
  bool setState(uint32_t state);

  bool isToggled() const { return toggled_; }
  uint32_t getState() const { return state_; }
  uint32_t getBehavior() const { return behavior_; }
  const std::u16string& getTitle() const { return title_; }
  // The mask keeps the index within the four entries, so UBS_All (4 & 3 = 0) reads the Normal
  // style and 5 reads the Highlighted one. The reference points into the button and must not
  // outlive it.
  const TitleStyle& getTitleStyle(uint32_t state) const { return titleStyles_[state & 3]; }
  // Returns the color being animated to, not the one on screen, so a caller sees the assigned
  // value even halfway through a fade.
  const UIColor& getStateBackgroundColor(uint32_t state) const { return backgroundColors_[state & 3].target(); }
  const UIColor& getStateBorderColor(uint32_t state) const { return borderColors_[state & 3]; }
  const UIPoint& getTitleOffset() const { return titleOffset_; }
  uint32_t getTitleAlignment() const { return titleAlignment_; }
  uint32_t getTitleVerticalAlignment() const { return titleVerticalAlignment_; }
  bool isTracking() const { return tracking_; }

 protected:
  // A toggled button rests in the Pressed look, so code that ends an interaction must return to
  // this state rather than to Normal.
  uint32_t restState() const { return toggled_ ? UBS_Pressed : UBS_Normal; }
  bool isLayoutDirty() const { return layoutDirty_; }
  void markLayoutDirty() { layoutDirty_ = true; }
  // The title's metrics rectangle snapped to whole pixels, or UIRect::none() without a layout.
  UIRect titleBounds() const;

 private:
  bool firstTouchInside(const UIInputEvent* form) const;
  bool trackPointer(const UIInputEvent* form);
  void dropLayout(UITextContext* text);

  std::u16string title_;
  bool tracking_ = false;
  uint32_t titleAlignment_ = 2;
  uint32_t titleVerticalAlignment_ = 2;
  std::shared_ptr<UITextLayout> textLayout_;
  uint32_t state_ = UBS_Normal;
  bool truncation_ = false;
  bool wordWrap_ = false;
  // Mutable so that const methods can change it too; it starts true because no layout exists yet.
  mutable bool layoutDirty_ = true;
  // Only the backgrounds are animatable; border and title colors are plain values that do not
  // interpolate by themselves. The animatable members also make the button non-copyable.
  animatable<UIColor> backgroundColors_[4];
  TitleStyle titleStyles_[4];
  Shadow shadows_[4];
  UIColor borderColors_[4];
  uint32_t elliptic_ = 0;
  UIPoint titleOffset_;
  // Places a truncated title by its vertical alignment; recomputed on each layout rebuild and
  // kept apart from the offset the user or layoutIcon sets.
  float titleCorrectionY_ = 0.0f;
  uint32_t behavior_ = UBB_Push;
  // Kept apart from state_, so the toggle survives while the state passes through Highlighted or
  // Disabled.
  bool toggled_ = false;
};
