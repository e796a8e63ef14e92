#pragma once

#include <memory>

#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

class UIPolygon;

// The double-headed arrow between the two panes of a pending swap. Ignores events; owned by the
// gizmo. Main thread only.
class UIGridGizmoArrow : public UIView {
 public:
  UIGridGizmoArrow(UIPoint origin, UISize size);
  ~UIGridGizmoArrow() override;

  void onDraw(UIDrawContext* ctx) override;

  // Rectangles in the arrow's coordinates; the polygon is rebuilt on the next draw.
  void setEnds(const UIRect& from, const UIRect& to);
  const UIRect& getFrom() const { return from_; }
  const UIRect& getTo() const { return to_; }
  // The ten points of the arrow from the centre of from to the centre of to.
  static void arrowPoints(UIPoint out[10], const UIRect& from, const UIRect& to);

 private:
  bool dirty_ = false;
  std::shared_ptr<UIPolygon> polygon_;
  UIRect from_;
  UIRect to_;
};
