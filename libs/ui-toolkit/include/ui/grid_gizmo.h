#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"
#include "ui/utils/ui_delayed_toggle.h"

class UIGridGizmoArrow;
class UIGridGizmoHandle;

// The transparent frame over the grabbed grid item: its handle shows the move or resize target,
// its arrow a pending swap. Pressing inside the inner rectangle moves the item, on the band
// between it and the frame resizes it. Ignores events; owned by the grid. Main thread only.
class UIGridGizmo : public UIView {
 public:
  enum : uint32_t { GZ_None = 0, GZ_Move = 1, GZ_Resize = 2, GZ_Remove = 3 };

  UIGridGizmo(UIPoint origin, UISize size);
  ~UIGridGizmo() override;

  void layoutSubviews(const UILayoutChange& change) override;

  // The grabbed item's rectangle and its inner part, in grid coordinates.
  void setFrames(const UIRect& frame, const UIRect& inner);
  void updateFeedback(const UIPoint* point, bool pressed, uint32_t dragState, const UIRect* target);
  bool hoverAt(const UIPoint& point, int32_t itemCount);
  // The look of a gizmo at rest over its item.
  void applyRestingLook();
  // Ends the active look: the toggle stops and goes back to the resting look.
  void resetLook();
  // Hides the active look at once (the toggle's hide without delay).
  void hideFeedback() { toggle_.hide(0.0f); }
  const UIDelayedToggle& getToggle() const { return toggle_; }

  uint32_t getState() const { return state_; }
  const UIRect& getFrameRect() const { return frame_; }
  const UIRect& getInnerRect() const { return inner_; }
  const std::shared_ptr<UIGridGizmoHandle>& getHandle() const { return handle_; }
  const std::shared_ptr<UIGridGizmoArrow>& getArrow() const { return arrow_; }

 private:
  void applyActiveLook();

  uint32_t state_ = GZ_Move;
  std::shared_ptr<UIGridGizmoHandle> handle_;
  std::shared_ptr<UIGridGizmoArrow> arrow_;
  UIPoint origin_;
  UIRect frame_;
  UIRect inner_;
  // Shown: the active look; hidden: the resting look.
  UIDelayedToggle toggle_;
};
