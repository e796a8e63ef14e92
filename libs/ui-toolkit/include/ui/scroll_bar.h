#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

class UIScrollView;

// One of a scroll view's two bars: a track and a thumb whose length is the visible part of the
// content. The thumb can be dragged; a press on the track pages. Its thickness and track colour
// animate between the thin and the full look. Main thread only; owned by its scroll view.
class UIScrollBar : public UIView {
 public:
  enum : uint32_t { K_Horizontal = 0, K_Vertical = 1 };

  static std::shared_ptr<UIScrollBar> create(UIPoint origin, UISize size, uint32_t kind);
  UIScrollBar(UIPoint origin, UISize size, uint32_t kind);

  void onDraw(UIDrawContext* ctx) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;

  void setOwner(UIScrollView* owner) { owner_ = owner; }
  void setVisibleRatio(float ratio);
  void setScrollPosition(float offsetComponent);
  void setTrackColor(const UIColor& color) { trackColor_ = color; }
  void setThickness(float thickness) { thickness_ = thickness; }

  uint32_t getKind() const { return kind_; }
  float getVisibleRatio() const { return ratio_; }
  const UIRect& getThumbRect() const { return thumb_; }
  float getThickness() const { return thickness_.target(); }
  const UIColor& getTrackColor() const { return trackColor_.target(); }
  bool isDraggingThumb() const { return thumbDragging_; }

 private:
  float along(const UIPoint& p) const { return kind_ == K_Vertical ? p.y : p.x; }
  float length() const { return kind_ == K_Vertical ? getSize()->height : getSize()->width; }
  float thumbStart() const { return kind_ == K_Vertical ? thumb_.top : thumb_.left; }
  float thumbEnd() const { return kind_ == K_Vertical ? thumb_.bottom : thumb_.right; }
  void placeThumb(float start, float length);

  bool thumbDragging_ = false;
  UIPoint grabOffset_;
  uint32_t kind_;
  UIRect thumb_;
  float ratio_ = 1.0f;
  animatable<float> thickness_;
  animatable<UIColor> trackColor_{UIColor{1.0f, 1.0f, 1.0f, 1.0f}};
  UIScrollView* owner_ = nullptr;
};
