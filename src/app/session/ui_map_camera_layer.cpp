/*
 * Keeps a map's camera pins, works out which of them to show and turns pointer input into taps,
 * moves, heading changes and zooms into groups. A pin's index is the same in the layer and in the
 * model's storage. layoutPins projects the pins into view pins, groups them and copies the single
 * ones to drawn_, so an index into drawn_ holds only until the next layout, while pin indices last
 * until a removal. Changes to the set of pins go between beginPinUpdates and endPinUpdates, and
 * the latter lays them out. During a drag only the view position changes; the map position is
 * written when the pointer is released.
 */
#include "app/session/ui_map_camera_layer.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/style/ui_style.h"
#include "ui/mapview_rhi.h"

namespace app {

namespace {

constexpr const char* kNotInUpdate = "Call UIMapView::beginPinUpdates before issueing any updates!";
constexpr const char* kEndWithoutBegin = "Call to end without prior call to UIMapView::beginPinUpdates";
// Storage records keep headings in radians, drawn entries in degrees.
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

UIPoint pointOf(const UIInputEvent* event) {
  const UITouchPoint& touch = event->pointer.touches[0];
  return {static_cast<float>(touch.x), static_cast<float>(touch.y)};
}

// Redirects an index after a pin has moved from one slot to another; any other value, kNoPin
// included, passes through unchanged.
uint64_t follow(uint64_t index, uint64_t from, uint64_t to) { return index == from ? to : index; }

}  // namespace

UIMapCameraLayer::UIMapCameraLayer(utils::IHeap* heap, CameraPinModel* model, bool groupingEnabled)
    : UIMapPinLayer(heap, kCapacity),
      groupingEnabled_(groupingEnabled),
      drawn_(new DrawnEntry[kCapacity]()),
      model_(model) {
  setPinRadius(kDefaultRadius);
  UIStyle::color(&pinColor_, CameraPinModel::kPinColor);
  recognizer_ = std::make_shared<UIDragGestureRecognizer>(
      [this](UIEventRecognizer* recognizer, const UIInputEvent* event) { onPinDragRecognized(recognizer, event); });
  // The map still receives the whole pointer sequence: a recognised drag neither takes the
  // events nor cancels the map's own handling.
  recognizer_->enabled = false;
  recognizer_->cancelsTargetEvents = false;
}

UIMapCameraLayer::~UIMapCameraLayer() {
  // Comes first, while mapView_ is still set, because ending a drag has to stop the map's auto
  // scroll.
  resetPins();
  // An owner that forgot to unregister must not leave the model pointing here.
  if (registered_ && model_) model_->unregisterLayer(this);
  if (mapView_) mapView_->removeLayer(this);
  atlas_.reset();
  if (recognizer_) recognizer_->action = {};
  recognizer_.reset();
  onDeleteKey = {};
  onPinMoved = {};
  onHeadingChanged = {};
  onPinTapped = {};
  onPinHovered = {};
  onPinDragOut = {};
}

uint64_t UIMapCameraLayer::now() const { return clock_ ? clock_() : sys::performanceCounter(); }

// Reads back the 16-bit index that addPin and removePin write into the pin's user bytes. memcpy
// makes no demand on their alignment.
uint64_t UIMapCameraLayer::pinIndexOf(const ::UIMapPin& pin) {
  uint16_t index;
  std::memcpy(&index, pin.user, sizeof(index));
  return index;
}

const CameraPinLocation* UIMapCameraLayer::storageRecord(uint64_t index) const {
  if (!model_ || !model_->storage()) return nullptr;
  return model_->storage()->at(index);
}

// Gives kNoPin for a pin that is not drawn on its own, for example one that was culled or belongs
// to a group.
uint64_t UIMapCameraLayer::drawnEntryOf(uint64_t pinIndex) const {
  for (uint64_t i = 0; i < drawnCount_; ++i) {
    if (drawn_[i].pinIndex == pinIndex) return i;
  }
  return kNoPin;
}

const UIMapViewPin* UIMapCameraLayer::visiblePin(uint64_t pinIndex) const {
  // The cast is only there to call the accessor from a const method; nothing is written through
  // the pointer.
  const UIMapViewPin* pins = const_cast<UIMapCameraLayer*>(this)->getViewPins();
  for (uint64_t i = 0; i < getViewPinCount(); ++i) {
    if (static_cast<uint64_t>(pins[i].pinId) == pinIndex) return &pins[i];
  }
  return nullptr;
}

UIPoint UIMapCameraLayer::handleOf(const UIPoint& position, float heading) const {
  // The handle sits on a ring around the pin. Heading 0 puts it to the right and a quarter turn of
  // pi / 2 puts it at a larger y. onPointerDrag inverts this with atan2.
  return {position.x + sizes_.ringRadius * std::cos(heading), position.y + sizes_.ringRadius * std::sin(heading)};
}

void UIMapCameraLayer::requestDisplay() {
  if (mapView_) mapView_->setNeedsDisplay(false);
}

void UIMapCameraLayer::setPinRadius(float r) {
  setHitRadius(r);
  // All sizes follow from r. With r 22 the squared entry is 45 * 45 = 2025, and layoutPins takes
  // the root of the grouping distance again to get 45.
  sizes_ = {r, r * 0.5f, r * 4.3f, (r + r + 1.0f) * (r + r + 1.0f), r * 3.3f, 2.0f * (r * 3.3f), r * 0.3f, r / 22.0f};
}

void UIMapCameraLayer::setPinColor(const UIColor& color) {
  pinColor_ = color;
  requestDisplay();
}

// Pin updates.

void UIMapCameraLayer::beginPinUpdates() { isPinUpdate_ = true; }

void UIMapCameraLayer::endPinUpdates() {
  FATAL_ASSERT_MSG(isPinUpdate_, kEndWithoutBegin);
  isPinUpdate_ = false;
  // The layout comes after the map has fitted its layers, so the pins are placed for the resulting
  // view. A batch of changes needs just this one closing pass.
  if (mapView_) mapView_->fitLayers(this);
  layoutPins();
}

void UIMapCameraLayer::addPin(const CameraPinLocation& location, uint64_t indexInModel) {
  FATAL_ASSERT_MSG(isPinUpdate_, kNotInUpdate);
  // Pins are appended in model order without gaps, which is what lets one index address both the
  // pin and its storage record.
  FATAL_ASSERT_MSG(indexInModel == getPinCount(), "indexInModel == pinLocationsLength_");
  ::UIMapPin pin{};
  pin.y = location.mapY;
  pin.x = location.mapX;
  const uint16_t index = static_cast<uint16_t>(indexInModel);
  std::memcpy(pin.user, &index, sizeof(index));
  appendPin(pin);
}

void UIMapCameraLayer::removePin(uint64_t index) {
  FATAL_ASSERT_MSG(isPinUpdate_, kNotInUpdate);
  const uint64_t count = getPinCount();
  FATAL_ASSERT_MSG(index < count, "result");
  const uint64_t last = count - 1;
  ::UIMapPin* pins = getPins();
  // The last pin fills the gap. With five pins, removing 1 moves pin 4 into slot 1 and rewrites
  // its stored index. The indices go on matching the storage only if the storage closes its gap in
  // the same way.
  pins[index] = pins[last];
  const uint16_t moved = static_cast<uint16_t>(index);
  std::memcpy(pins[index].user, &moved, sizeof(moved));
  // The base only appends: the pins are laid down again without the last one.
  clearPins();
  for (uint64_t i = 0; i < last; ++i) {
    // The loop reads the array after clearPins, so it depends on the old values still being there.
    // Each pin is copied first because appendPin writes to the layer's pins while they are being
    // read.
    const ::UIMapPin copy = pins[i];
    appendPin(copy);
  }
  // With nothing selected, -1 turns into the largest unsigned value and matches neither index nor
  // last.
  const uint64_t pressed = static_cast<uint64_t>(getSelectedPin());
  if (pressed == index) {
    setSelectedPin(-1);
    highlightedEntry_ = kNoPin;
    pinPressed_ = handlePressed_ = false;
    if (draggingPin_) {
      draggingPin_ = false;
      stopAutoScroll();
    }
  } else if (pressed == last) {
    setSelectedPin(static_cast<int64_t>(index));
  }
  // The removed pin's index is cleared before the moved pin's index is redirected. The other way
  // round, an index just changed from last to this slot would be wiped as if its pin had been
  // removed.
  if (editableIndex_ == index) editableIndex_ = kNoPin;
  if (focusedIndex_ == index) focusedIndex_ = kNoPin;
  if (pulsePin_ == index) {
    pulsePin_ = pulseEntry_ = pulseGroup_ = kNoPin;
    pulseRunning_ = false;
  }
  editableIndex_ = follow(editableIndex_, last, index);
  focusedIndex_ = follow(focusedIndex_, last, index);
  pulsePin_ = follow(pulsePin_, last, index);
}

void UIMapCameraLayer::resetPins() {
  clearGroups();
  clearPins();
  clearViewPins();
  drawnCount_ = 0;
  setSelectedPin(-1);
  // No stored index may survive the pins, as it could name a different pin once the layer is
  // filled again.
  highlightedEntry_ = hoveredEntry_ = pulseEntry_ = kNoPin;
  pulseGroup_ = pulsePin_ = editableIndex_ = focusedIndex_ = kNoPin;
  pressedGroup_ = hoveredGroup_ = kNoPin;
  pinPressed_ = handlePressed_ = groupPressed_ = false;
  pulseRunning_ = false;
  if (draggingPin_) {
    draggingPin_ = false;
    stopAutoScroll();
  }
}

void UIMapCameraLayer::startPulse(uint64_t index, bool withGroups) {
  pulseGroup_ = pulseEntry_ = pulsePin_ = kNoPin;
  // An index past the end, such as kNoPin, serves to stop a running pulse.
  if (index >= getPinCount()) {
    pulseRunning_ = false;
    return;
  }
  if (withGroups) {
    const int64_t group = findGroupOfPin(&getPins()[index]);
    if (group >= 0) pulseGroup_ = static_cast<uint64_t>(group);
  }
  pulseEntry_ = drawnEntryOf(index);
  // Kept next to the drawn entry because layoutPins uses the pin index to find the new entry after
  // each rebuild.
  pulsePin_ = index;
  pulseStart_ = now();
  pulseRunning_ = true;
  requestDisplay();
}

// Layout.

void UIMapCameraLayer::update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport,
                              int64_t zoomLevel) {
  UIMapPinLayer::update(view, visible, viewport, zoomLevel);
  const float w = viewport->width();
  const float h = viewport->height();
  // Reaches beyond the viewport on each side, so pins whose centre lies just outside are still
  // kept.
  cullRect_ = {-kCullOutset[0], -kCullOutset[1], w + kCullOutset[2], h + kCullOutset[3]};
  layoutPins();
}

// Projects, culls and groups the pins, then rebuilds drawn_ from those left single. A dragged pin
// is set aside first and appended last: it skips culling and grouping and keeps the position the
// pointer gave it instead of being projected from its map position.
void UIMapCameraLayer::layoutPins() {
  clearViewPins();
  drawnCount_ = 0;
  const uint64_t dragged = draggingPin_ ? static_cast<uint64_t>(getSelectedPin()) : kNoPin;
  DrawnEntry draggedEntry{};
  ::UIMapPin* pins = getPins();
  if (dragged != kNoPin) {
    const CameraPinLocation* pin = storageRecord(dragged);
    FATAL_ASSERT_MSG(pin && dragged < getPinCount(), "pin");
    draggedEntry = {pins[dragged].viewPosition.x, pins[dragged].viewPosition.y, pin->heading * kDegrees, pin->shape,
                    dragged};
  }
  const bool editing = isEditing();
  for (uint64_t k = 0; k < getPinCount(); ++k) {
    if ((editing && k == focusedIndex_) || (!editing && k == editableIndex_) || k == dragged) continue;
    if (!mapView_) continue;
    ::UIMapPin& pin = pins[k];
    const UIMapViewPoint point{pin.x, pin.y, 0};
    mapView_->mapPointToView(&pin.viewPosition, &point);
    const UIPoint& at = pin.viewPosition;
    // NaN positions fail every comparison and stay out.
    if (!(at.x >= cullRect_.left && at.x <= cullRect_.right && at.y >= cullRect_.top && at.y <= cullRect_.bottom)) {
      continue;
    }
    // The pin index travels as the view pin's id, which is how the loop below and the hit tests
    // find their way back to the storage record.
    appendViewPin(at, pin.y, pin.x, static_cast<int16_t>(k));
  }
  if (groupingEnabled_) {
    if (getZoomLevel() < kUngroupedZoom) {
      groupViewPins(std::sqrt(sizes_.groupDistanceSquared));
    } else {
      // At this zoom and beyond pins stand alone, and groups left from a lower zoom have to go.
      clearGroups();
    }
  }
  // Entries were renumbered by this pass, so both are found again from the pin indices.
  highlightedEntry_ = pulseEntry_ = kNoPin;
  const UIMapViewPin* visible = getViewPins();
  for (uint64_t i = 0; i < getViewPinCount(); ++i) {
    const UIMapViewPin& pin = visible[i];
    if (pin.grouped) continue;
    const uint64_t k = static_cast<uint64_t>(pin.pinId);
    const CameraPinLocation* record = storageRecord(k);
    if (!record) continue;
    if (!editing) {
      if (k == focusedIndex_) highlightedEntry_ = drawnCount_;
      if (k == pulsePin_) {
        pulseEntry_ = drawnCount_;
        // The pulsing pin is now drawn by itself, so the pulse moves from its former group to the
        // pin.
        pulseGroup_ = kNoPin;
      }
    } else if (k == editableIndex_) {
      highlightedEntry_ = drawnCount_;
    }
    drawn_[drawnCount_++] = {pin.viewPosition.x, pin.viewPosition.y, record->heading * kDegrees, record->shape, k};
  }
  if (dragged != kNoPin && drawnCount_ < static_cast<uint64_t>(kCapacity)) {
    highlightedEntry_ = hoveredEntry_ = drawnCount_;
    drawn_[drawnCount_++] = draggedEntry;
  }
  requestDisplay();
}

void UIMapCameraLayer::getBoundingRect(UIMapViewRectF64* out) {
  // Starts inside out so that the first pin sets all four sides: a pin at (0.3, 0.6) gives left =
  // right = 0.3 and top = bottom = 0.6. This works for map coordinates from 0 to 1.
  UIMapViewRectF64 r{1.0, 1.0, 0.0, 0.0};
  bool any = false;
  const ::UIMapPin* pins = getPins();
  for (uint64_t i = 0; i < getPinCount(); ++i) {
    // The editable pin does not count, so moving it leaves the bounds unchanged.
    if (i == editableIndex_) continue;
    r.left = std::min(r.left, pins[i].x);
    r.top = std::min(r.top, pins[i].y);
    r.right = std::max(r.right, pins[i].x);
    r.bottom = std::max(r.bottom, pins[i].y);
    any = true;
  }
  *out = any ? r : UIMapViewRectF64::empty();
}

// Attachment.

void UIMapCameraLayer::onAttach(UIMapView* view) {
  mapView_ = view;
  view->addGestureRecognizer(recognizer_);
  // Detaching does not unregister from the model, so a layer that is attached again is already
  // registered; the destructor ends the registration.
  if (model_ && !registered_) model_->registerLayer(this);
}

void UIMapCameraLayer::onDetach(UIMapView* view) {
  std::shared_ptr<UIEventRecognizer> recognizer = recognizer_;
  view->removeGestureRecognizer(recognizer);
  // Has to happen before mapView_ is cleared, since stopAutoScroll does nothing without a map.
  if (draggingPin_) {
    draggingPin_ = false;
    stopAutoScroll();
  }
  mapView_ = nullptr;
}

// Editing.

void UIMapCameraLayer::moveEditablePin(const UIMapViewPoint& point) {
  beginPinUpdates();
  FATAL_ASSERT_MSG(editableIndex_ < getPinCount(), "indexOfEditablePinInPinLocations_ < pinLocationsLength_");
  ::UIMapPin& pin = getPins()[editableIndex_];
  // Moves only the layer's pin; the position in the storage record is not written here.
  pin.x = point.x;
  pin.y = point.y;
  if (mapView_) {
    const UIMapViewPoint centre{point.x, point.y, 0};
    mapView_->setCenter(&centre, false, nullptr);
  }
  endPinUpdates();
}

void UIMapCameraLayer::setEditablePinAzimuth(float azimuth) {
  CameraPinLocation* record = model_ && model_->storage() ? model_->storage()->at(editableIndex_) : nullptr;
  if (!record) return;
  // Azimuth and heading have opposite signs. An azimuth of 0.5 is stored as -0.5, and dragging the
  // handle to -0.5 reports 0.5 through onHeadingChanged.
  record->heading = -azimuth;
  if (highlightedEntry_ < drawnCount_) drawn_[highlightedEntry_].heading = -azimuth * kDegrees;
  requestDisplay();
}

// Pointer and keys.

void UIMapCameraLayer::stopAutoScroll() {
  if (!mapView_) return;
  const UIPoint stop{0.0f, 0.0f};
  setMapAutoScroll(mapView_, &stop);
}

// Tests the heading handle first, then groups, then single pins, and the first hit claims the
// press. The flags set here decide what a later drag or release means.
bool UIMapCameraLayer::onPointerDown(const UIInputEvent* event) {
  pinPressed_ = groupPressed_ = false;
  const UIPoint p = pointOf(event);
  pressPoint_ = p;
  const float r = sizes_.hitRadius;
  if (isEditing()) {
    const UIMapViewPin* pin = visiblePin(editableIndex_);
    const CameraPinLocation* record = storageRecord(editableIndex_);
    if (pin && !pin->grouped && record) {
      const UIPoint handle = handleOf(pin->viewPosition, record->heading);
      if (isWithinRadius(&p, &handle, r)) {
        setSelectedPin(static_cast<int64_t>(editableIndex_));
        highlightedEntry_ = drawnEntryOf(editableIndex_);
        handlePressed_ = true;
        return true;
      }
    }
  }
  const int64_t group = hitTestGroups(&p);
  if (group >= 0) {
    pressedGroup_ = static_cast<uint64_t>(group);
    groupPressed_ = true;
    return true;
  }
  const UIMapViewPin* visible = getViewPins();
  for (uint64_t i = 0; i < getViewPinCount(); ++i) {
    const UIMapViewPin& pin = visible[i];
    const uint64_t k = static_cast<uint64_t>(pin.pinId);
    // While editing, only the editable pin can be pressed; members of a group are reached through
    // the group.
    if (pin.grouped || (isEditing() && k != editableIndex_)) continue;
    if (!isWithinRadius(&p, &pin.viewPosition, r)) continue;
    setSelectedPin(static_cast<int64_t>(k));
    highlightedEntry_ = drawnEntryOf(k);
    pinPressed_ = true;
    requestDisplay();
    return true;
  }
  setSelectedPin(-1);
  return false;
}

void UIMapCameraLayer::onPointerDrag(const UIInputEvent* event) {
  const uint64_t pressed = static_cast<uint64_t>(getSelectedPin());
  // Without a selected pin the cast gives a huge value, which the count check rejects.
  if (!isEditing() || pressed != editableIndex_ || pressed >= getPinCount() || !mapView_) return;
  const UIPoint p = pointOf(event);
  if (pinPressed_) {
    // Below the threshold the press can still become a tap. Once a drag has begun the threshold is
    // not tested again, so moving back to the start does not end it.
    if (!draggingPin_ && !isBeyondDragThreshold(&pressPoint_, &p)) return;
    draggingPin_ = true;
    ::UIMapPin& pin = getPins()[pressed];
    UIPoint position;
    autoScrollWhileDragging(&p, &pin.viewPosition, &position, mapView_);
    // Only the view position follows the pointer. The map position stays as it was, which is what
    // onPointerCancel falls back on.
    pin.viewPosition = position;
    if (highlightedEntry_ < drawnCount_) {
      drawn_[highlightedEntry_].x = position.x;
      drawn_[highlightedEntry_].y = position.y;
    }
    requestDisplay();
    if (onPinMoved) {
      UIMapViewPoint point;
      mapView_->viewPointToMap(&point, &position, 0);
      onPinMoved(point);
    }
  } else if (handlePressed_) {
    CameraPinLocation* record = model_->storage()->at(pressed);
    if (!record) return;
    const UIPoint centre = highlightedEntry_ < drawnCount_
                               ? UIPoint{drawn_[highlightedEntry_].x, drawn_[highlightedEntry_].y}
                               : getPins()[pressed].viewPosition;
    // A pointer 50 right of and 50 below the centre gives pi / 4, and the listener gets -pi / 4.
    // Unlike a move, the heading goes into the storage record at once.
    const float angle = std::atan2(p.y - centre.y, p.x - centre.x);
    record->heading = angle;
    if (highlightedEntry_ < drawnCount_) drawn_[highlightedEntry_].heading = angle * kDegrees;
    requestDisplay();
    if (onHeadingChanged) onHeadingChanged(-angle);
  }
}

void UIMapCameraLayer::onPointerUp(const UIInputEvent* event) {
  if (pinPressed_) {
    pinPressed_ = false;
    const uint64_t pressed = static_cast<uint64_t>(getSelectedPin());
    if (draggingPin_) {
      stopAutoScroll();
      ::UIMapPin& pin = getPins()[pressed];
      // Filled with the old map position, so without a map to convert the view position the pin
      // stays where it was.
      UIMapViewPoint point{pin.x, pin.y, 0};
      if (mapView_) mapView_->viewPointToMap(&point, &pin.viewPosition, 0);
      CameraPinLocation* record = model_->storage()->at(pressed);
      FATAL_ASSERT_MSG(record, "pin");
      pin.x = record->mapX = point.x;
      pin.y = record->mapY = point.y;
      // Cleared before the layout, so the pin is projected, culled and grouped like the others
      // again.
      draggingPin_ = false;
      layoutPins();
      return;
    }
    const CameraPinLocation* record = storageRecord(pressed);
    if (onPinTapped && !isEditing() && record) {
      // The handler may change the pins; it gets its own copy.
      const CameraPinLocation tapped = *record;
      onPinTapped(tapped);
    }
    return;
  }
  if (groupPressed_) {
    groupPressed_ = false;
    // The groups may have been rebuilt since the press, so the index is checked against the
    // present count.
    if (mapView_ && pressedGroup_ < getGroupCount()) {
      zoomToMapRect(mapView_, &getGroups()[pressedGroup_], kZoomFactor, true);
    }
    pressedGroup_ = pulseGroup_ = kNoPin;
    return;
  }
  if (handlePressed_) {
    handlePressed_ = false;
    setSelectedPin(-1);
    hoveredEntry_ = kNoPin;
  }
}

void UIMapCameraLayer::onPointerCancel(const UIInputEvent* event) {
  setSelectedPin(-1);
  hoveredEntry_ = pressedGroup_ = kNoPin;
  if (isEditing()) stopAutoScroll();
  pinPressed_ = handlePressed_ = groupPressed_ = false;
  // A drag that ends this way leaves the pin where it was stored.
  if (draggingPin_) {
    // layoutPins then projects the pin from its unchanged map position; with the flag still set it
    // would keep the pointer's position.
    draggingPin_ = false;
    stopAutoScroll();
    layoutPins();
  }
}

// Looks for a group, then a drawn pin, and while editing also a heading handle. A redraw is
// requested only when the hovered item changes.
bool UIMapCameraLayer::onPointerHover(const UIInputEvent* event) {
  if (draggingPin_) return false;
  const UIPoint p = pointOf(event);
  const float r = sizes_.hitRadius;
  const int64_t group = hitTestGroups(&p);
  if (group >= 0) {
    if (hoveredGroup_ != static_cast<uint64_t>(group) || hoveredEntry_ != kNoPin) requestDisplay();
    hoveredGroup_ = static_cast<uint64_t>(group);
    hoveredEntry_ = kNoPin;
    return true;
  }
  for (uint64_t i = 0; i < drawnCount_; ++i) {
    const UIPoint at{drawn_[i].x, drawn_[i].y};
    if (!isWithinRadius(&p, &at, r)) continue;
    // While editing, a pin other than the highlighted one ends the search and is not reported as
    // hit.
    if (isEditing() && i != highlightedEntry_) return false;
    const uint64_t previous = hoveredEntry_;
    hoveredEntry_ = i;
    hoveredGroup_ = kNoPin;
    // The listener is told once on entering a pin, not on each move within it.
    if (previous != i) {
      requestDisplay();
      const CameraPinLocation* record = storageRecord(drawn_[i].pinIndex);
      if (onPinHovered && record) {
        const CameraPinLocation hovered = *record;
        onPinHovered(hovered, p);
      }
    }
    return true;
  }
  if (isEditing()) {
    for (uint64_t i = 0; i < drawnCount_; ++i) {
      const CameraPinLocation* record = storageRecord(drawn_[i].pinIndex);
      if (!record) continue;
      const UIPoint handle = handleOf({drawn_[i].x, drawn_[i].y}, record->heading);
      if (!isWithinRadius(&p, &handle, r)) continue;
      if (hoveredEntry_ != i) requestDisplay();
      // Being over the handle marks its pin as hovered but does not call onPinHovered.
      hoveredEntry_ = i;
      return true;
    }
  }
  if (hoveredEntry_ != kNoPin || hoveredGroup_ != kNoPin) requestDisplay();
  hoveredEntry_ = hoveredGroup_ = kNoPin;
  return false;
}

bool UIMapCameraLayer::onKeyDown(const UIInputEvent* event) {
  const uint32_t key = event->key.keyCode;
  if ((key == UIK_Backspace || key == UIK_Delete) && isEditing() && editableIndex_ != kNoPin) {
    if (onDeleteKey) onDeleteKey(event);
    // The key counts as handled even if no listener is set.
    return true;
  }
  if (key == UIK_Escape && draggingPin_ && mapView_ && getSelectedPin() >= 0) {
    centerOnSelectedPin(mapView_);
    layoutPins();
    return true;
  }
  return false;
}

bool UIMapCameraLayer::onEvent(const UIInputEvent* event) {
  if (event->type != UET_ScaleChanged) return false;
  // Only marks the images as out of date; nothing is rebuilt here.
  pinImagesDirty_ = true;
  return true;
}

void UIMapCameraLayer::onPinDragRecognized(UIEventRecognizer* recognizer, const UIInputEvent* event) {
  const int64_t pressed = getSelectedPin();
  if (pressed < 0 || !onPinDragOut) return;
  const CameraPinLocation* record = storageRecord(static_cast<uint64_t>(pressed));
  if (!record) return;
  // The handler gets its own copy of the record and its own reference to the atlas, so it may
  // change the pins or the layer's atlas while it runs.
  const CameraPinLocation dragged = *record;
  const PinAtlasRef atlas = atlas_;
  onPinDragOut(recognizer, event, dragged, atlas);
}

}  // namespace app
