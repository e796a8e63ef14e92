#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

struct UIInputEvent;

// A zoomable, pannable view of a content rectangle in a viewport: touch and pointer input turn
// into zoom, rotation and translation, and each step pulls the view back into its limits and
// towards its alignment with damped springs. A content point c is shown at
// M · (c.x · zoomX, c.y · zoomY) + t. Main thread only; allocates nothing.
class ZoomPanViewport {
 public:
  // How two-finger gestures act.
  enum Mode : uint32_t { Mode_RotateScale = 0, Mode_Uniform = 1, Mode_PerAxis = 2 };
  enum Alignment : uint32_t {
    Align_Top = 1,
    Align_Left = 2,
    Align_Bottom = 4,
    Align_Right = 8,
    Align_Centre = 16,
  };
  enum Phase : uint32_t {
    Phase_Free = 0,
    Phase_Down = 1,
    Phase_Up = 2,
    Phase_Cancelled = 3,
    Phase_Moving = 4,
  };
  enum DoubleTap : int32_t {
    DoubleTap_None = 0,
    DoubleTap_Requested = -1,
    DoubleTap_ZoomingIn = 1,
    DoubleTap_ZoomingOut = 2,
  };
  // The video form right-aligns and damps harder; it drives a region of interest.
  enum class Use { Model, Video };

  // Gets {region x, region y, scale, 0} with flags 0; true when the picture follows the region.
  using RegionCallback = bool (*)(void* context, const float region[4], uint32_t flags);

  struct NormalizedTransform {
    float scaleX;
    float scaleY;
    float offsetX;
    float offsetY;
  };

  explicit ZoomPanViewport(Use use = Use::Model);

  void reset();
  // The reset zoom, and in offset the translation that places the content by the alignment.
  float fitZoom(UIPoint* offset) const;
  void setMode(uint32_t mode);
  void setFillMode(bool fill) { fillMode_ = fill; }
  void setAlignmentFlags(uint32_t flags) { alignment_ = flags; }
  void setDamping(float damping) { damping_ = damping; }
  void setZoomLimit(bool limitZoom, float maxZoomFactor) {
    limitZoom_ = limitZoom;
    maxZoomFactor_ = maxZoomFactor;
  }
  void setContentSize(const UISize& size);
  void setViewportSize(const UISize& size, bool keepCentre, bool scaleWithHeight);
  // Wheel zoom by factor about a viewport point.
  void zoomAt(const UIPoint& point, float factor);
  // Shows the content rectangle (origin, size); ignored unless both sizes are positive.
  void zoomTo(const UIPoint& origin, const UISize& size);
  void touchInput(uint64_t id, const UIPoint& point, uint32_t phase);
  // Advances gestures and springs by dt of the caller's time unit.
  void step(float dt);
  // Whether the content fits the viewport; then corners (when given) get the fitted corners.
  bool isAtFit(UIPoint* corners) const;
  bool hasActiveTouch() const;
  UISize scaledContentSize() const { return {contentWidth_ * zoomX_, contentHeight_ * zoomY_}; }
  // The screen positions of the content corners (0,0), (w,0), (0,h), (w,h); 4, or 0 when n < 4.
  int32_t contentCorners(UIPoint* out, int32_t n) const;
  NormalizedTransform normalizedTransform() const;
  UIPoint mapPoint(const UIPoint& point) const;

  // Alignment from signs (negative left/top, positive right/bottom, 0 centre) and fill mode.
  void setAlignment(int32_t horizontal, int32_t vertical, bool fill);
  void setPictureSize(int32_t width, int32_t height, bool resetView);
  // In fractions of the content; (0, 0, 1, 1) resets. Always true.
  bool zoomToRect(float x, float y, float width, float height);
  void setRegionCallback(RegionCallback callback, void* context) {
    regionCallback_ = callback;
    regionContext_ = context;
  }
  void setFrame(int32_t x, int32_t y, int32_t width, int32_t height);
  // Pointer records become touches relative to the frame; the mouse wheel zooms.
  bool handleEvent(UIInputEvent* event);
  bool isInteracting() const { return changed_ && regionActive_; }
  // One step of seconds × 0.1, then the region and the drawing rectangle; frameRegion is
  // {x, y, scale, scale} of the frame shown, or null.
  void advance(float seconds, const float* frameRegion);
  void evaluateRegion(const float* frameRegion);

  float zoomX() const { return zoomX_; }
  float zoomY() const { return zoomY_; }
  UIPoint translation() const { return {tx_, ty_}; }
  UIPoint focus() const { return {focus_[0], focus_[1]}; }
  bool changed() const { return changed_; }
  int32_t doubleTapState() const { return doubleTapState_; }
  const UIRect& drawRect() const { return drawRect_; }
  const UIRect& frameRect() const { return frameRect_; }
  bool regionActive() const { return regionActive_; }

 private:
  struct TouchSlot {
    float position[2];
    float delta[2];
    float lastDelta[2];
    float moveTime;  // sum of squared step times
    uint8_t settled;
    uint8_t moved;
    uint32_t phase;
    uint64_t id;
  };

  void clearTouches();
  void updateValid();
  // v rotated by M, and by its inverse.
  void rotate(const float v[2], float out[2]) const;
  void rotateBack(const float v[2], float out[2]) const;

  uint32_t mode_ = Mode_Uniform;
  float zoomX_ = 1;
  float zoomY_ = 1;
  float m11_ = 1;
  float m12_ = 0;
  float m21_ = 0;
  float m22_ = 1;
  float tx_ = 0;
  float ty_ = 0;
  float contentWidth_ = 100;
  float contentHeight_ = 100;
  float viewportWidth_ = 800;
  float viewportHeight_ = 600;
  float damping_ = 0.2f;
  float maxZoomFactor_ = 4;
  float focus_[2] = {};
  uint8_t limitZoom_ = 1;
  uint8_t changed_ = 0;
  uint32_t alignment_ = Align_Centre;
  float tapPosition_[2] = {};
  float tapTimer_ = 0;
  int32_t tapCount_ = -1;
  int32_t doubleTapState_ = DoubleTap_None;
  float holdTime_ = 0;
  TouchSlot slots_[2] = {};
  float previousPosition_[2][2] = {};
  uint8_t fillMode_ = 0;
  uint8_t valid_ = 0;

  RegionCallback regionCallback_ = nullptr;
  void* regionContext_ = nullptr;
  UIRect drawRect_;
  UIRect frameRect_;
  uint8_t regionActive_ = 0;
};
