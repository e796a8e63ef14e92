/*
 * Turns the positions that devices report into map pins, and keeps the storage, the focused and
 * editable indices and the registered layers in step. Device events and rebuild() both compute a
 * location, store it and hand the resulting index to the layers, where a pin must have the same
 * index as its record. Removal moves the last record into the gap, so an index kept across a
 * removal or a rebuild has to be looked up again by id. The focused and editable pins are also
 * held as copies, from which rebuild() restores them after emptying the storage. Pins are added
 * and removed between beginPinUpdates() and endPinUpdates().
 */
#include "app/session/camera_pin_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/session/camera_pin_storage.h"
#include "app/session/ui_map_camera_layer.h"
#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/style/ui_style.h"
#include "ui/map/map_view_geometry.h"
#include "ui/mapview_rhi.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"

namespace app {

namespace {

constexpr uint32_t kGeographic = 2;
constexpr uint32_t kPanKnown = 2;
constexpr uint32_t kFullOrientation = 3;
constexpr uint32_t kFisheye = 1;
constexpr int32_t kWallMount = 0;
constexpr int32_t kCeilingMount = 1;
constexpr int32_t kFloorMount = 2;
// The projection's limit; ±90 passes the range check but has no finite map position.
constexpr double kMaxLatitude = 85.05112878;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// An index that named `from` names `to` after a record moved there.
uint64_t follow(uint64_t index, uint64_t from, uint64_t to) { return index == from ? to : index; }

}  // namespace

// Registers the static handler with this object as context; the destructor has to pass the same
// pair to take it off again. A null device manager is accepted, and the model then gets no events.
CameraPinModel::CameraPinModel(video::DeviceManager* deviceManager, CameraPinStorage* storage)
    : deviceManager_(deviceManager), storage_(storage), pinColor_(paletteColor(kPinColor)) {
  if (deviceManager_) deviceManager_->addListener(&CameraPinModel::onDeviceEvents, this);
}

CameraPinModel::~CameraPinModel() {
  if (deviceManager_) deviceManager_->removeListener(&CameraPinModel::onDeviceEvents, this);
  // Layers that outlive the model must not reach back into it.
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->setRegistered(false);
}

bool CameraPinModel::makePinLocation(const video::Device* device, CameraPinLocation* out) {
  *out = CameraPinLocation{};
  out->id = *device->getId();
  video::DeviceDetails details;
  device->getGatheredDetails(details);
  if (details.positionKind != kGeographic) return false;
  const double latitude = details.position.geographic.latitude * 180.0 / std::numbers::pi;
  const double longitude = details.position.geographic.longitude * 180.0 / std::numbers::pi;
  // Written so that NaN fails too.
  if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) return false;
  // Near the poles the tangent grows without bound. The clamp pins such cameras to the map's edge
  // instead: mapY comes out near 0 in the north and near 1 in the south.
  const double phi = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
  out->mapX = (longitude + 180.0) / 360.0;
  out->mapY = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) * 0.5;
  // The defaults, a directional wedge with heading 0, remain when the orientation is of neither
  // kind below, or when a fisheye's mount is none of the three known ones. A full-view pin keeps
  // heading 0 as well, since a full circle points nowhere.
  const float pan = details.orientation[0];
  if (details.orientationKind == kPanKnown) {
    out->heading = -pan;
    out->shape = CPS_Directional;
  } else if (details.orientationKind == kFullOrientation) {
    if (details.wideAngle == kFisheye) {
      const int32_t mount = dewarp::mountTypeFromOrientation(details.orientation);
      if (mount == kWallMount) {
        out->shape = CPS_HalfView;
        out->heading = -pan;
      } else if (mount == kCeilingMount || mount == kFloorMount) {
        out->shape = CPS_FullView;
      }
    } else {
      out->shape = CPS_Directional;
      out->heading = -pan;
    }
  }
  return true;
}

void CameraPinModel::addToLayers(const CameraPinLocation& location, uint64_t index) {
  for (uint64_t i = 0; i < numLayers_; ++i) {
    UIMapCameraLayer* layer = layers_[i];
    layer->beginPinUpdates();
    layer->addPin(location, index);
    layer->endPinUpdates();
  }
}

// For an id already stored, the storage hands back the old record unchanged. The location passed
// in is then dropped, and with makeEditable it is the stored record that becomes the editable
// copy.
uint64_t CameraPinModel::addPinLocation(const CameraPinLocation& location, bool makeEditable) {
  const uint64_t before = storage_->pinsLength_;
  const uint64_t index = storage_->add(location);
  if (index == kNoPin) return kNoPin;
  if (makeEditable) setEditableIndex(index);
  // A record already stored is no new pin of the layers.
  if (storage_->pinsLength_ != before) addToLayers(storage_->pins_[index], index);
  return index;
}

// With kNoPin the storage gives no record, so editableLocation_ keeps its last value while the
// index is cleared. With a valid index the copy is overwritten, including anything set through
// setReferenceLocation() or setReferenceHeading().
void CameraPinModel::setEditableIndex(uint64_t index) {
  editableIndex_ = index;
  if (const CameraPinLocation* record = storage_->at(index)) editableLocation_ = *record;
  for (uint64_t i = 0; i < numLayers_; ++i) {
    UIMapCameraLayer* layer = layers_[i];
    layer->beginPinUpdates();
    layer->setEditableIndex(index);
    layer->endPinUpdates();
  }
}

void CameraPinModel::setFocusedIndex(uint64_t index) {
  focusedIndex_ = index;
  for (uint64_t i = 0; i < numLayers_; ++i) {
    UIMapCameraLayer* layer = layers_[i];
    layer->beginPinUpdates();
    layer->setFocusedIndex(index);
    layer->endPinUpdates();
  }
}

void CameraPinModel::setPinColor(const UIColor& color) {
  pinColor_ = color;
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->setPinColor(color);
}

// The layers turn grey even when the id has no pin; in that case the focused index and copy stay
// as they were. The copy is taken here because rebuild() recognizes the focused camera by its id,
// not by its index.
void CameraPinModel::setFocusedPin(const sys::UUID& id) {
  setPinColor(kFocusedGrey);
  const uint64_t index = storage_->find(id);
  if (index == kNoPin) return;
  focusedLocation_ = storage_->pins_[index];
  setFocusedIndex(index);
}

// The editable pin goes first. Its removal can clear or move focusedIndex_, so that index is read
// only afterwards.
void CameraPinModel::clearSelection() {
  if (editableIndex_ != kNoPin) removePinLocation(editableIndex_);
  if (focusedIndex_ != kNoPin) setFocusedIndex(kNoPin);
  setPinColor(paletteColor(kPinColor));
}

// Removes by swapping with the last record, which costs no shifting but changes one other pin's
// index. With 5 pins, removing index 1 moves record 4 into slot 1, and a focused index of 4
// becomes 1.
void CameraPinModel::removePinLocation(uint64_t index) {
  // An index past the pins names nothing.
  if (index >= storage_->pinsLength_) return;
  // The focused camera's own pin may be the editable one: both indices leave with it.
  if (index == editableIndex_) setEditableIndex(kNoPin);
  // Both indices must be cleared before follow() runs: when the removed pin is itself the last
  // one, follow() maps its index to itself and would leave it naming a freed slot. A cleared index
  // passes through follow() untouched, as kNoPin is far above any slot.
  if (index == focusedIndex_) setFocusedIndex(kNoPin);
  const uint64_t last = storage_->pinsLength_ - 1;
  storage_->pins_[index] = storage_->pins_[last];
  storage_->pins_[last] = CameraPinLocation{};
  --storage_->pinsLength_;
  editableIndex_ = follow(editableIndex_, last, index);
  focusedIndex_ = follow(focusedIndex_, last, index);
  for (uint64_t i = 0; i < numLayers_; ++i) {
    UIMapCameraLayer* layer = layers_[i];
    layer->beginPinUpdates();
    layer->removePin(index);
    layer->endPinUpdates();
  }
}

// Empties everything, adds the devices' pins in list order, then adds the pin being placed last
// from its copy, so edits made only to the copy reach the storage here. Null devices, type
// mismatches and cameras without a geographic position get no pin.
void CameraPinModel::rebuild(std::span<video::Device* const> devices) {
  // The pin being placed stays whether or not a camera is focused: a camera's place is edited
  // with no focus, and its pin carries the camera's own id, so that camera's reported place is
  // left out for it.
  const bool placing = editableIndex_ != kNoPin;
  // Focus is restored only if a pin was also being placed; a focus on its own ends with the
  // rebuild. Both flags must be read before the indices are reset below.
  const bool keep = placing && focusedIndex_ != kNoPin;
  storage_->pinsLength_ = 0;
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->resetPins();
  editableIndex_ = focusedIndex_ = kNoPin;
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->beginPinUpdates();
  for (video::Device* device : devices) {
    if (!device || device->hasTypeMismatch()) continue;
    CameraPinLocation location;
    if (!makePinLocation(device, &location)) continue;
    if (placing && sys::uuidEquals(location.id, editableLocation_.id)) continue;
    const uint64_t before = storage_->pinsLength_;
    const uint64_t index = storage_->add(location);
    // A full storage and a repeated id are both skipped. The unchanged length is what tells a
    // repeat from a new record, and adding a repeat to the layers would shift their indices
    // against the storage.
    if (index == kNoPin || storage_->pinsLength_ == before) continue;
    if (keep && sys::uuidEquals(location.id, focusedLocation_.id)) focusedIndex_ = index;
    for (uint64_t i = 0; i < numLayers_; ++i) {
      layers_[i]->addPin(location, index);
      layers_[i]->setFocusedIndex(focusedIndex_);
    }
  }
  if (placing) {
    const uint64_t before = storage_->pinsLength_;
    const uint64_t index = storage_->add(editableLocation_);
    // If the devices have already filled the storage, the placed pin finds no room and the
    // editable index stays kNoPin.
    if (index != kNoPin) {
      editableIndex_ = index;
      // A focused camera whose own pin was the editable one is focused on it again.
      if (keep && sys::uuidEquals(editableLocation_.id, focusedLocation_.id)) focusedIndex_ = index;
      for (uint64_t i = 0; i < numLayers_; ++i) {
        if (storage_->pinsLength_ != before) layers_[i]->addPin(editableLocation_, index);
        layers_[i]->setEditableIndex(index);
        layers_[i]->setFocusedIndex(focusedIndex_);
      }
    }
  }
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->endPinUpdates();
}

// The focused and editable copies keep their values; only the indices stop naming a pin.
void CameraPinModel::clear() {
  storage_->pinsLength_ = 0;
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->resetPins();
  editableIndex_ = focusedIndex_ = kNoPin;
}

void CameraPinModel::setReferenceLocation(const UIMapViewPoint& point) {
  editableLocation_.mapX = point.x;
  editableLocation_.mapY = point.y;
}

void CameraPinModel::setReferenceHeading(double radians) { editableLocation_.heading = static_cast<float>(radians); }

// Each layer gets the pulse call even when the id has no pin, with kNoPin as the index. The second
// argument is false for the source layer alone. Zooming additionally needs a source that holds the
// pin and has a map view.
void CameraPinModel::focusPin(const sys::UUID& id, UIMapCameraLayer* source) {
  const uint64_t index = storage_->find(id);
  for (uint64_t i = 0; i < numLayers_; ++i) layers_[i]->startPulse(index, layers_[i] != source);
  if (!source || index == kNoPin || index >= source->getPinCount()) return;
  UIMapView* view = source->getMapView();
  if (!view) return;
  const ::UIMapPin& pin = source->getPins()[index];
  // The rectangle starts as the single point of the pin and has no extent until it is inflated.
  UIMapViewMapRect rect{{pin.x, pin.y, 0}, {pin.x, pin.y, 0}};
  UIMapView::inflateMapRect(&rect, UIMapCameraLayer::kZoomFactor);
  view->zoomToRect(rect, true);
}

// A layer already registered returns true without being sent anything again. A new one is brought
// up to date at once: the stored pins in index order, then both indices and the current color, so
// a layer attached while a camera is focused looks like the others.
bool CameraPinModel::registerLayer(UIMapCameraLayer* layer) {
  if (isRegistered(layer)) return true;
  if (numLayers_ >= CAMERALAYER_MAX_LAYERS) return false;
  layers_[numLayers_++] = layer;
  layer->setRegistered(true);
  if (storage_->pinsLength_ > 0) {
    layer->beginPinUpdates();
    for (uint64_t i = 0; i < storage_->pinsLength_; ++i) layer->addPin(storage_->pins_[i], i);
    layer->endPinUpdates();
  }
  layer->setEditableIndex(editableIndex_);
  layer->setFocusedIndex(focusedIndex_);
  layer->setPinColor(pinColor_);
  return true;
}

// The last layer fills the gap, so the order of layers is not kept. The loop index stays put after
// a removal because the slot now holds a layer not yet compared.
void CameraPinModel::unregisterLayer(UIMapCameraLayer* layer) {
  for (uint64_t i = 0; i < numLayers_;) {
    if (layers_[i] == layer) {
      layers_[i] = layers_[numLayers_ - 1];
      layers_[--numLayers_] = nullptr;
      layer->setRegistered(false);
    } else {
      ++i;
    }
  }
}

bool CameraPinModel::isRegistered(const UIMapCameraLayer* layer) const {
  for (uint64_t i = 0; i < numLayers_; ++i) {
    if (layers_[i] == layer) return true;
  }
  return false;
}

void CameraPinModel::onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
  auto* self = static_cast<CameraPinModel*>(context);
  for (uint32_t i = 0; i < count; ++i) self->onDeviceEvent(events[i]);
}

// A camera that becomes ready has its old pin removed before the new one is added, because the
// storage never overwrites a record with the same id. If it no longer reports a usable position,
// it is left without a pin.
void CameraPinModel::onDeviceEvent(const video::DeviceEvent& event) {
  if (event.kind == video::DE_StateChanged && event.payload.state == video::DS_Ready && event.device &&
      !event.device->hasTypeMismatch()) {
    const uint64_t existing = storage_->find(*event.device->getId());
    // The pin the user is placing for this camera stays; the edit's end gives the camera its own.
    if (existing != kNoPin && existing == editableIndex_) return;
    if (existing != kNoPin) removePinLocation(existing);
    CameraPinLocation location;
    if (makePinLocation(event.device, &location)) addPinLocation(location, false);
  } else if (event.kind == video::DE_DeviceDestroyed) {
    sys::UUID id;
    std::memcpy(id.bytes, event.payload.uuid, sizeof(id.bytes));
    uint64_t index = storage_->find(id);
    if (index == kNoPin) return;
    // When the focused camera is destroyed, the pin being placed goes with it. That removal can
    // move the camera's own record, so it is looked up again: with 6 pins, editable 2 and focused
    // 5, the record moves from 5 to 2. If both were the same pin, the second lookup finds nothing.
    if (index == focusedIndex_ && editableIndex_ != kNoPin) {
      removePinLocation(editableIndex_);
      index = storage_->find(id);
    }
    if (index != kNoPin) removePinLocation(index);
  }
}

}  // namespace app
