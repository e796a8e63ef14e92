#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/map/i_ui_map_view_layer.h"
#include "ui/map/map_view_geometry.h"

class UITextContext;

namespace utils {
class IHeap;
}

// A pin as the derived layer keeps it: its view position and normalized map position.
struct UIMapPin {
  UIPoint viewPosition;
  double y;
  double x;
  uint8_t user[8];  // the derived layer's
};
static_assert(sizeof(UIMapPin) == 32);

// A pin as one update places it in the view.
struct UIMapViewPin {
  UIPoint viewPosition;
  double y;
  double x;
  int16_t pinId;
  uint8_t user;  // the derived layer's
  uint8_t grouped;
  uint8_t reserved[4];
};
static_assert(sizeof(UIMapViewPin) == 32);

// Pins close on screen, drawn as one with their count.
struct UIMapPinGroup {
  UIPoint centre;
  double minX;
  double minY;
  double maxX;
  double maxY;
  UINativeTextLayout* countLayout;  // owned, null until drawn
  int16_t count;
  uint8_t reserved[6];
};
static_assert(sizeof(UIMapPinGroup) == 56);

// The base of the map layers that show pins: fixed arrays of pins, view pins and groups from the
// given heap, grouping of pins close on screen, hit tests, drawing of badges, counts and move
// arrows, dragging with clamping and auto-scroll, and centring or zooming on pins and groups.
// Main thread only.
class UIMapPinLayer : public IUIMapViewLayer {
 public:
  static constexpr float kDefaultHitRadius = 10.0f;
  static constexpr float kDragThresholdSquared = 64.0f;
  static constexpr float kAutoScrollBand = 50.0f;

  // capacity pins and view pins, capacity / 2 groups.
  UIMapPinLayer(utils::IHeap* heap, int32_t capacity);
  ~UIMapPinLayer() override;
  UIMapPinLayer(const UIMapPinLayer&) = delete;
  UIMapPinLayer& operator=(const UIMapPinLayer&) = delete;

  void getBoundingRect(UIMapViewRectF64* out) override;
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoomLevel) override;

  // Appends past the capacity are dropped (and logged once); false then.
  bool appendPin(const UIMapPin& pin);
  // Inline, the derived layers append every visible pin of every frame.
  bool appendViewPin(const UIMapViewPin& pin) {
    if (viewPinCount_ >= capacity_) return noteOverflow();
    viewPins_[viewPinCount_++] = pin;
    return true;
  }
  // The same pin written in place field by field, with user, grouped and reserved 0: a record
  // built on the stack and copied stalls the copy's wide loads on its narrower stores.
  bool appendViewPin(UIPoint viewPosition, double y, double x, int16_t pinId) {
    if (viewPinCount_ >= capacity_) return noteOverflow();
    UIMapViewPin& pin = viewPins_[viewPinCount_++];
    pin.viewPosition = viewPosition;
    pin.y = y;
    pin.x = x;
    pin.pinId = pinId;
    pin.user = 0;
    pin.grouped = 0;
    for (uint8_t& byte : pin.reserved) byte = 0;
    return true;
  }
  void clearPins() { pinCount_ = 0; }
  void clearViewPins() { viewPinCount_ = 0; }
  uint64_t getPinCount() const { return pinCount_; }
  uint64_t getViewPinCount() const { return viewPinCount_; }
  uint64_t getGroupCount() const { return groupCount_; }
  uint64_t getCapacity() const { return capacity_; }
  UIMapPin* getPins() { return pins_; }
  UIMapViewPin* getViewPins() { return viewPins_; }
  UIMapPinGroup* getGroups() { return groups_; }

  void setHitRadius(float radius) { hitRadius_ = radius; }
  float getHitRadius() const { return hitRadius_; }
  void setEditing(bool editing) { editing_ = editing; }
  bool isEditing() const { return editing_; }
  void setSelectedPin(int64_t index) { selectedPin_ = index; }
  int64_t getSelectedPin() const { return selectedPin_; }
  int64_t getZoomLevel() const { return zoomLevel_; }
  const UIRect& getInnerRect() const { return innerRect_; }

  // Groups the view pins by distance to each cluster's seed, in pin order: each ungrouped pin in
  // turn takes every later ungrouped pin closer than the radius. Returns the new group count.
  uint64_t groupPins(UIMapViewPin* pins, uint64_t count, float squaredRadius, UIMapPinGroup* groups,
                     uint64_t groupCapacity, uint64_t previousGroupCount);
  // Groups the layer's own view pins into its own groups.
  uint64_t groupViewPins(float radius);
  void clearGroups();
  int64_t hitTestGroups(const UIPoint* p) const;
  int64_t hitTestPins(const UIPoint* p) const;
  int64_t findGroupOfPin(const UIMapPin* pin) const;
  static bool isBeyondDragThreshold(const UIPoint* a, const UIPoint* b);
  static bool isWithinRadius(const UIPoint* a, const UIPoint* b, float r);
  void centerOnSelectedPin(UIMapView* view);
  void zoomToMapRect(UIMapView* view, const UIMapPinGroup* group, float factor, bool animated);
  void setMapAutoScroll(UIMapView* view, const UIPoint* velocity);
  void autoScrollWhileDragging(const UIPoint* pointer, const UIPoint* pinPosition, UIPoint* clamped, UIMapView* view);
  // Brings to into the inner rectangle along the path from from; true when the map should
  // auto-scroll.
  bool clampPointToRect(const UIPoint* from, const UIPoint* to, UIPoint* out) const;

  // The polygon three times: 4 px down darker, 2 px down dark, then in place. The points are
  // shifted during the passes and end where they began.
  void drawPinBadges(UIDrawContext* ctx, const UIColor* color, UIPoint* points, uint64_t count);
  void drawGroupCounts(UIDrawContext* ctx, float offsetY, float offsetX);
  void drawMoveArrows(UIDrawContext* ctx, const UIPoint* centre, const UIColor* color, float distance);

 protected:
  bool pinImagesDirty_ = false;
  bool draggingPin_ = false;
  UIPoint pressPoint_;

 private:
  void releaseCountLayout(UIMapPinGroup& group);
  void clearGroupLayouts();
  void releaseArrows();
  bool noteOverflow();
  // Moves the listed pins in [from, end) closer than the radius to seed into members_, keeping
  // the others in order; returns how many it moved.
  uint64_t takeNearPins(uint64_t from, uint64_t end, const UIPoint& seed, float squaredRadius);

  UIMapPin* pins_ = nullptr;
  uint64_t pinCount_ = 0;
  UIMapPinGroup* groups_ = nullptr;
  uint64_t groupCount_ = 0;
  UIMapViewPin* viewPins_ = nullptr;
  uint64_t viewPinCount_ = 0;
  int64_t selectedPin_ = -1;
  int64_t zoomLevel_ = 0;
  bool editing_ = false;
  float hitRadius_ = kDefaultHitRadius;
  utils::IHeap* heap_;
  struct Band {
    float minX, maxX, minY, maxY;
  } band_{0.0f, 0.0f, 0.0f, 0.0f};
  UIRect innerRect_{0.0f, 0.0f, 0.0f, 0.0f};
  UIRect bounds_{0.0f, 0.0f, 0.0f, 0.0f};
  UINativeGeometry* arrows_[4] = {};
  UIDrawContext* arrowContext_ = nullptr;
  UITextContext* countText_ = nullptr;
  uint64_t capacity_;
  bool overflowLogged_ = false;
  // Scratch of groupPins, capacity_ each: the ungrouped pins in order and a seed's members.
  struct ListedPin {
    float x, y;  // view position
    uint32_t index;
    uint32_t unused;  // 16 bytes, moved with one store
  };
  ListedPin* list_ = nullptr;
  uint64_t listEnd_ = 0;
  uint32_t* members_ = nullptr;
};
