#pragma once

struct UIPoint;
struct UISize;

// Told about a scroll view's content size and offset, for views that follow its scrolling (a
// header, a second list). Not owned by the scroll view. Main thread only.
class IUIScrollViewLink {
 public:
  virtual ~IUIScrollViewLink() = default;
  virtual void contentSizeChanged(const UISize& contentViewSize) = 0;
  virtual void contentOffsetChanged(const UIPoint& offset) = 0;
};
