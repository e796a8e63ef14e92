#pragma once

#include <cstdint>

class UIDrawContext;
class UIMapView;
struct UIInputEvent;
struct UIMapViewRectF64;
struct UIRect;

// A layer drawn over a map view's tiles. The view points to its layers and never owns them; a
// layer that returns true from onPointerDown receives the rest of that pointer sequence.
class IUIMapViewLayer {
 public:
  virtual ~IUIMapViewLayer() = default;
  virtual void draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) = 0;
  // The extent of the content in normalized coordinates, or the empty rectangle.
  virtual void getBoundingRect(UIMapViewRectF64* out) = 0;
  // After each tile update.
  virtual void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoomLevel) = 0;
  virtual void onAttach(UIMapView* view) {}
  virtual void onDetach(UIMapView* view) {}
  virtual bool onPointerDown(const UIInputEvent* event) { return false; }
  virtual void onPointerUp(const UIInputEvent* event) {}
  virtual void onPointerDrag(const UIInputEvent* event) {}
  virtual void onPointerCancel(const UIInputEvent* event) {}
  virtual bool onPointerHover(const UIInputEvent* event) { return false; }
  virtual bool onKeyDown(const UIInputEvent* event) { return false; }
  virtual bool onEvent(const UIInputEvent* event) { return false; }
};
