#pragma once

#include <cstdint>
#include <span>

#include "app/session/camera_pin_location.h"
#include "ui/core/ui_color.h"

struct UIMapViewPoint;

namespace video {
class Device;
class DeviceManager;
struct DeviceEvent;
}  // namespace video

namespace app {

struct CameraPinStorage;
class UIMapCameraLayer;

// The camera pins of a session: computed from the devices' gathered details, kept in one
// storage and mirrored into every registered map layer, so that pin i of every layer is storage
// record i. Also keeps the focused pin (the camera being configured) and the editable pin (the
// geolocation page's). One of the device manager's listeners while it lives. Owned by the
// session's site data; main thread only.
class CameraPinModel {
 public:
  // The grey of every pin but the highlighted one while a camera is focused.
  static constexpr UIColor kFocusedGrey{0.502f, 0.510f, 0.522f, 1.0f};
  static constexpr int32_t kPinColor = 24;

  CameraPinModel(video::DeviceManager* deviceManager, CameraPinStorage* storage);
  ~CameraPinModel();
  CameraPinModel(const CameraPinModel&) = delete;
  CameraPinModel& operator=(const CameraPinModel&) = delete;

  // The pin of a camera that reports a geographic position; false for one without.
  static bool makePinLocation(const video::Device* device, CameraPinLocation* out);
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count);

  // All pins again from the site's device list; a focused and an editable pin survive together.
  void rebuild(std::span<video::Device* const> devices);
  void clear();
  // The new pin's index, kNoPin when the storage is full (no layer changes then).
  uint64_t addPinLocation(const CameraPinLocation& location, bool makeEditable);
  // The last record moves into the freed slot; indices that named it follow it.
  void removePinLocation(uint64_t index);
  void setEditableIndex(uint64_t index);
  void setFocusedPin(const sys::UUID& id);
  void clearSelection();
  uint64_t editablePinIndex() const { return editableIndex_; }
  uint64_t focusedPinIndex() const { return focusedIndex_; }
  // The editable pin's copy only; the layers are not told.
  void setReferenceLocation(const UIMapViewPoint& point);
  void setReferenceHeading(double radians);
  // A pulse on every layer; the source layer's map also zooms to the pin.
  void focusPin(const sys::UUID& id, UIMapCameraLayer* source);

  // Called by a layer when it is attached: false, and the layer stays unregistered, when
  // CAMERALAYER_MAX_LAYERS are registered.
  bool registerLayer(UIMapCameraLayer* layer);
  void unregisterLayer(UIMapCameraLayer* layer);
  bool isRegistered(const UIMapCameraLayer* layer) const;

  uint64_t layerCount() const { return numLayers_; }
  UIMapCameraLayer* layerAt(uint64_t index) const { return index < numLayers_ ? layers_[index] : nullptr; }
  CameraPinStorage* storage() const { return storage_; }
  const UIColor& pinColor() const { return pinColor_; }
  const CameraPinLocation& focusedPinLocation() const { return focusedLocation_; }
  const CameraPinLocation& editablePinLocation() const { return editableLocation_; }

 private:
  void setFocusedIndex(uint64_t index);
  void setPinColor(const UIColor& color);
  void addToLayers(const CameraPinLocation& location, uint64_t index);
  void onDeviceEvent(const video::DeviceEvent& event);

  video::DeviceManager* deviceManager_;
  CameraPinStorage* storage_;
  UIMapCameraLayer* layers_[CAMERALAYER_MAX_LAYERS] = {};
  uint64_t numLayers_ = 0;
  uint64_t editableIndex_ = kNoPin;
  uint64_t focusedIndex_ = kNoPin;
  UIColor pinColor_;
  CameraPinLocation focusedLocation_;
  CameraPinLocation editableLocation_;
};

}  // namespace app
