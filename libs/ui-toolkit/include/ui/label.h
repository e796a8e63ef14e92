/*
 * Keeps a string with its font, colour and alignment, and turns them into text layouts when they
 * are needed. layoutDirty_ marks the layouts as stale, and getTextMetrics brings them up to date
 * before it hands out the bounds. Scrolling has its own state and offset beside the alignment
 * offsets.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

// Declared only: std::shared_ptr members may hold an incomplete type, so users of the label do not
// need the layout's definition.
class UITextLayout;
class UITextContext;

// Read-only text in one font class and one animatable colour, aligned in the view, cut with an
// ellipsis when it does not fit, and optionally scrolled once right to left (marquee). Main
// thread only; made with std::make_shared.
class UILabel : public UIView {
 public:
  enum : uint32_t { SS_Idle = 0, SS_Requested = 1, SS_Scrolling = 2 };
  static constexpr float kScrollSpeed = 50.0f;
  static constexpr float kScrollGap = 20.0f;

  UILabel(const UIPoint& origin, const UISize& size, const char16_t* text);
  ~UILabel() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  // Deliberately empty: the label does nothing on a hierarchy change, and the base class's handler
  // is not called either.
  void onHierarchyChanged(int change, UIView* view) override {}
  bool onEvent(const UIInputEvent* form) override;
  void getContentBounds(UIRect* out) const override;

  void setText(const std::u16string& text);
  void setFont(uint32_t fontClass, float size);
  void setTextColor(const UIColor& color);
  void setTextAlignment(uint32_t alignment);
  void setVerticalAlignment(uint32_t alignment);
  void setWordWrap(bool wrap);
  void setScrollingEnabled(bool enabled);
  void startScrolling();
  void invalidateTextLayout();

  const std::u16string& getText() const { return text_; }
  // Points into the label, so it must not outlive it. While the colour animates this is the value
  // of the moment, not the one it is heading for.
  const UIColor* getTextColor() const { return &textColor_.current(); }
  uint32_t getTextAlignment() const { return textAlignment_; }
  uint32_t getVerticalAlignment() const { return verticalAlignment_; }
  uint32_t getFontClass() const { return fontClass_; }
  bool getWordWrap() const { return wordWrap_; }
  // Rebuilds dirty layouts for the view's size; the text bounds.
  const UIRect* getTextMetrics();
  // Wrapping and width come from the caller, so a size can be tried that differs from the label's
  // own wordWrap_ and frame.
  void measureTextBounds(UIRect& out, bool wrap, float maxWidth);

  uint32_t getScrollState() const { return scrollState_; }
  float getScrollOffset() const { return scrollOffset_; }
  float getFullLayoutOffset() const { return fullLayoutOffset_; }
  float getVerticalOffset() const { return verticalOffset_; }
  bool hasFullLayout() const { return textLayoutFull_ != nullptr; }

 private:
  void updateTextLayout(const UISize& box, bool redraw);
  void updateCacheMode();
  UITextContext* textContext() const;

  uint32_t scrollState_ = SS_Idle;
  // Starts true because no layout exists yet; the first getTextMetrics therefore builds one.
  bool layoutDirty_ = true;
  bool scrollingEnabled_ = false;
  bool wordWrap_ = false;
  std::u16string text_;
  uint32_t fontClass_ = 1;
  float fontSize_ = 0.0f;
  uint32_t verticalAlignment_ = 0;
  uint32_t textAlignment_ = 0;
  animatable<UIColor> textColor_;
  std::shared_ptr<UITextLayout> textLayout_;
  std::shared_ptr<UITextLayout> textLayoutFull_;
  float scrollOffset_ = 0.0f;
  float verticalOffset_ = 0.0f;
  float fullLayoutOffset_ = 0.0f;
  UIRect textBounds_;
};
