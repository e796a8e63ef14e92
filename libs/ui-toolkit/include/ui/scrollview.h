#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/scroll/kinetic_scroller.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_size.h"
#include "ui/core/view/ui_view.h"

class IUIScrollViewLink;
class UIDelayedToggle;
class UIRunLoop;
class UIScrollBar;
class UIScrollViewEventFilter;

// The scrolling container: a content view moved by drags, the wheel and kinetic motion, pulled
// back with a rubber band at the edges, with two thin bars that grow while the pointer is over
// it or a drag runs. The content offset is the content view's position (negative when
// scrolled). Registered with the view manager's run loop for its lifetime. Main thread only;
// made with std::make_shared.
class UIScrollView : public UIView, public IUIRunLoopItem {
 public:
  UIScrollView(UIPoint origin, UISize size);
  ~UIScrollView() override;

  void layoutSubviews(const UILayoutChange& change) override;
  // With releaseResources (a removal of all subviews) only the content view is emptied.
  bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void didResignFirstResponder(std::shared_ptr<UIView>& next) override;
  // Subviews go into the content view.
  void addSubview(std::shared_ptr<UIView> view) override;
  void scrollToVisible(UIView* descendant) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  // After a layout pass changed the view's size.
  virtual void onViewportResized(const UISize& contentSize) {}
  // After every change of the content offset: from setContentOffset the change and no velocity,
  // from a kinetic step its displacement and velocity.
  virtual void onContentOffsetChanged(const UIPoint& delta, const UIPoint& velocity) {}

  // True when the offset was used unchanged: no clamping and no rubber band.
  bool setContentOffset(const UIPoint& offset, bool animated, bool clamp);
  const UIPoint& getContentOffset() const;
  void setContentSize(const UISize& size);
  const UISize& getContentSize() const { return contentSize_; }
  const UISize& getContentViewSize() const { return contentViewSize_; }
  UIView* getContentView() const { return contentView_.get(); }
  void setVerticalScrollEnabled(bool enabled);
  void setHorizontalScrollEnabled(bool enabled);
  bool isVerticalScrollEnabled() const { return verticalEnabled_; }
  bool isHorizontalScrollEnabled() const { return horizontalEnabled_; }
  void setLink(IUIScrollViewLink* link) { link_ = link; }
  void setDragDirectionFilter(bool on) { directionFilter_ = on; }
  void updateScrollBars();
  // The drag went far enough, in a direction the view scrolls, to become a scroll.
  bool shouldBeginScroll() const;

  bool isDragging() const { return dragging_; }
  bool isHovering() const { return hovering_; }
  // 0 left, 1 top, 2 right, 3 bottom, 4 none.
  uint32_t getCurrentSector() const { return sector_; }
  UIScrollBar* getVerticalBar() const { return verticalBar_.get(); }
  UIScrollBar* getHorizontalBar() const { return horizontalBar_.get(); }
  KineticScroller& getKineticScroller() { return kinetic_; }

 private:
  friend class UIScrollViewEventFilter;
  struct Sector {
    UIPoint direction;
    float halfAngle;
  };

  // 0.6 s while the bar is shown, else 0.
  static float hideDelay(const UIDelayedToggle& toggle);
  void showBars();
  void hideBars();
  void repositionBars();
  bool onBar(const UIScrollBar& bar, const UIPoint& windowPoint) const;
  void applyOffset(const UIPoint& offset);

  std::unique_ptr<UIScrollViewEventFilter> filter_;
  std::shared_ptr<UIView> contentView_;
  UISize contentViewSize_;
  UISize contentSize_;
  bool verticalEnabled_ = true;
  bool horizontalEnabled_ = true;
  std::shared_ptr<UIScrollBar> verticalBar_;
  std::shared_ptr<UIScrollBar> horizontalBar_;
  std::unique_ptr<UIDelayedToggle> verticalToggle_;
  std::unique_ptr<UIDelayedToggle> horizontalToggle_;
  bool dragging_ = false;
  bool hovering_ = false;
  UIPoint lastPointer_;
  UIPoint dragTarget_;
  uint64_t lastSampleTime_ = 0;
  UIPoint accumulated_;
  KineticScroller kinetic_;
  bool cancelling_ = false;
  IUIScrollViewLink* link_ = nullptr;
  bool directionFilter_ = false;
  Sector sectors_[4] = {};
  UIPoint pressPoint_;
  uint32_t sector_ = 4;
  UIRunLoop* runLoop_ = nullptr;
};
