#pragma once

#include <cstdint>
#include <memory>

#include "app/session/camera_pin_location.h"
#include "app/session/pin_atlas.h"
#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/map/map_pin_layer.h"
#include "ui/map/map_view_geometry.h"

class UIDragGestureRecognizer;
class UIEventRecognizer;

namespace app {

class CameraPinModel;

// The camera pins of one map: the model's pins grouped where they crowd (below tile zoom 19),
// drawn one by one from a pin atlas turned to each heading, a fading ring on a camera chosen
// elsewhere, taps, hovering and drag-out of a pin reported through callbacks, and in editing
// mode the editable pin moved by dragging and turned by its heading handle. Registers with the
// model when attached to a map view. Main thread only; held by its owner (the site data or a
// map pane), which unregisters it before destroying it.
class UIMapCameraLayer : public UIMapPinLayer {
 public:
  static constexpr int32_t kCapacity = 512;
  static constexpr uint64_t kGroupCapacity = 256;
  static constexpr int64_t kUngroupedZoom = 19;
  static constexpr float kDefaultRadius = 22.0f;
  // The viewport grows by these before pins are laid out: left, top, right, bottom.
  static constexpr float kCullOutset[4] = {150.0f, 100.0f, 150.0f, 150.0f};
  static constexpr float kZoomFactor = 0.25f;
  static constexpr double kPulseMilliseconds = 5000.0;

  // A pin drawn singly, in drawing order.
  struct DrawnEntry {
    float x;
    float y;
    float heading;  // degrees
    uint32_t shape;
    uint64_t pinIndex;
  };
  // The sizes that follow from the pin radius r.
  struct Sizes {
    float hitRadius;      // r
    float handleRadius;   // r / 2
    float ringRadius;     // 4.3 r
    float groupDistanceSquared;  // (2 r + 1)^2
    float cellHalf;       // 3.3 r
    float cell;           // 6.6 r
    float dotRadius;      // 0.3 r
    float scale;          // r / 22
  };

  utils::Callback<void(const UIInputEvent* event)> onDeleteKey;
  utils::Callback<void(const UIMapViewPoint& point)> onPinMoved;
  utils::Callback<void(float azimuth)> onHeadingChanged;
  utils::Callback<void(const CameraPinLocation& location)> onPinTapped;
  utils::Callback<void(const CameraPinLocation& location, const UIPoint& pointer)> onPinHovered;
  utils::Callback<void(UIEventRecognizer* recognizer, const UIInputEvent* event, const CameraPinLocation& location,
                       const PinAtlasRef& atlas)>
      onPinDragOut;

  UIMapCameraLayer(utils::IHeap* heap, CameraPinModel* model, bool groupingEnabled);
  ~UIMapCameraLayer() override;

  // IUIMapViewLayer.
  void draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) override;
  void getBoundingRect(UIMapViewRectF64* out) override;
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoomLevel) override;
  void onAttach(UIMapView* view) override;
  void onDetach(UIMapView* view) override;
  bool onPointerDown(const UIInputEvent* event) override;
  void onPointerUp(const UIInputEvent* event) override;
  void onPointerDrag(const UIInputEvent* event) override;
  void onPointerCancel(const UIInputEvent* event) override;
  bool onPointerHover(const UIInputEvent* event) override;
  bool onKeyDown(const UIInputEvent* event) override;
  bool onEvent(const UIInputEvent* event) override;

  void setPinRadius(float r);
  void moveEditablePin(const UIMapViewPoint& point);
  void setEditablePinAzimuth(float azimuth);
  void getPinBitmap(PinAtlasRef* out) const { *out = atlas_; }
  // Also sets the drawn colours of every entry but the highlighted one.
  void setPinColor(const UIColor& color);

  // The model's side: every change of pins happens inside the bracket, and the end lays the pins
  // out again.
  void beginPinUpdates();
  void endPinUpdates();
  void addPin(const CameraPinLocation& location, uint64_t indexInModel);
  // Pin i takes the last pin's place; indices that named the last pin follow it.
  void removePin(uint64_t index);
  // Rebuild's reset: no pins, groups, drawn entries or indices.
  void resetPins();
  void setEditableIndex(uint64_t index) { editableIndex_ = index; }
  void setFocusedIndex(uint64_t index) { focusedIndex_ = index; }
  void setRegistered(bool registered) { registered_ = registered; }
  void startPulse(uint64_t index, bool withGroups);
  void layoutPins();

  // Gives the atlas back to its draw context (before that context goes); the next draw makes it
  // again.
  void releasePinAtlas() { atlas_.reset(); }
  // Builds the atlas into the context's targets when it has none or it was invalidated.
  void buildPinAtlas(UIDrawContext* ctx);
  void drawGroups(UIDrawContext* ctx);
  void drawCameraPins(UIDrawContext* ctx);
  // Only tests replace the performance counter.
  void setClock(uint64_t (*clock)()) { clock_ = clock; }

  bool isRegistered() const { return registered_; }
  UIMapView* getMapView() const { return mapView_; }
  CameraPinModel* model() const { return model_; }
  const Sizes& sizes() const { return sizes_; }
  const UIColor& pinColor() const { return pinColor_; }
  uint64_t editableIndex() const { return editableIndex_; }
  uint64_t focusedIndex() const { return focusedIndex_; }
  uint64_t drawnCount() const { return drawnCount_; }
  const DrawnEntry* drawnEntries() const { return drawn_.get(); }
  uint64_t highlightedEntry() const { return highlightedEntry_; }
  uint64_t hoveredEntry() const { return hoveredEntry_; }
  uint64_t hoveredGroup() const { return hoveredGroup_; }
  uint64_t pulseEntry() const { return pulseEntry_; }
  uint64_t pulseGroup() const { return pulseGroup_; }
  uint64_t pulsePin() const { return pulsePin_; }
  bool isPulseRunning() const { return pulseRunning_; }
  bool isDragging() const { return draggingPin_; }
  const UIRect& cullRect() const { return cullRect_; }
  const PinAtlasRef& atlas() const { return atlas_; }
  const UIPoint* wedgePoints() const { return wedge_; }
  // The pin index a layer pin carries.
  static uint64_t pinIndexOf(const ::UIMapPin& pin);

 private:
  uint64_t now() const;
  const CameraPinLocation* storageRecord(uint64_t index) const;
  uint64_t drawnEntryOf(uint64_t pinIndex) const;
  const UIMapViewPin* visiblePin(uint64_t pinIndex) const;
  UIPoint handleOf(const UIPoint& position, float heading) const;
  void onPinDragRecognized(UIEventRecognizer* recognizer, const UIInputEvent* event);
  void stopAutoScroll();
  void requestDisplay();
  // The pulse ring's alpha now, negative while none is drawn; ends the pulse once it faded.
  float pulseAlpha();
  bool ensureAtlas(UIDrawContext* ctx);
  // Palette 24 unless a camera is focused and the entry is not the highlighted one.
  UIColor entryColor(uint64_t entry) const;

  bool isPinUpdate_ = false;
  bool pinPressed_ = false;
  bool handlePressed_ = false;
  bool groupPressed_ = false;
  bool pulseRunning_ = false;
  uint64_t hoveredEntry_ = kNoPin;
  uint64_t highlightedEntry_ = kNoPin;
  uint64_t pulseEntry_ = kNoPin;
  uint64_t editableIndex_ = kNoPin;
  uint64_t focusedIndex_ = kNoPin;
  uint64_t pressedGroup_ = kNoPin;
  uint64_t hoveredGroup_ = kNoPin;
  uint64_t pulsePin_ = kNoPin;
  uint64_t pulseGroup_ = kNoPin;
  Sizes sizes_{};
  uint64_t pulseStart_ = 0;
  UIMapView* mapView_ = nullptr;
  UIRect cullRect_{0.0f, 0.0f, 0.0f, 0.0f};
  UIColor pinColor_;
  bool groupingEnabled_;
  bool registered_ = false;
  std::unique_ptr<DrawnEntry[]> drawn_;
  uint64_t drawnCount_ = 0;
  UIPoint wedge_[3];
  std::shared_ptr<UIDragGestureRecognizer> recognizer_;
  PinAtlasRef atlas_;
  CameraPinModel* model_;
  uint64_t (*clock_)() = nullptr;
};

}  // namespace app
