#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/decimal_field.h"
#include "foundation/utils/uuid.h"
#include "ui/map/map_view_geometry.h"

class UIAuthenticationDialog;
class UIButton;
class UIDragGestureRecognizer;
class UIEventRecognizer;
class UIFormLayouter;
class UIMapView;
class UIStatusButton;
class UITextField;
struct UIInputEvent;

namespace app {
struct AppServices;
class CameraPinModel;
struct CameraPinStorage;
class UIMapCameraLayer;
}  // namespace app
namespace cfg {
struct DeviceConfigRecord;
}
namespace lby {
class Lobby;
}
namespace sys {
struct TaskQueueManaged;
}
namespace tree {
class DeviceData;
}
namespace video {
class Device;
}
namespace xcmplus {
class XcmClient;
class XcmInputStream;
struct XcmHeader;
}  // namespace xcmplus

// The geolocation part of a device's properties page: explanation texts when the device cannot
// tell its place, otherwise a map with the camera's pin, the latitude, longitude and azimuth
// fields, a pin button to add or remove the pin (or drag one onto the map) and a status button
// that asks for the device's 'service' rights. It reads the device's place into the page's record
// when the page begins and writes the edits back when the page commits. Main thread only, except
// the rights reply, which arrives on a protocol thread and is handed over through the task queue.
// Owned by its page.
class ConfigPropertiesMapController {
 public:
  // Pin states, held in the pin button's tag.
  enum : uint64_t { PIN_Placed = 0, PIN_None = 1 };
  // Right to change the geolocation, and to read it.
  static constexpr uint32_t kChangePermission = 0x100000;
  static constexpr uint32_t kReadPermission = 0x100;
  static constexpr uint32_t kRightsCommand = 0x191430;
  static constexpr uint32_t kServiceLevel = 2;
  static constexpr float kMapAspect = 1.6f;
  static constexpr float kPinButtonOrigin = 15.0f;
  static constexpr float kPinButtonSize = 33.0f;
  static constexpr float kStatusX = 97.5f;
  static constexpr float kStatusY = 65.5f;
  static constexpr float kStatusWidth = 250.0f;
  static constexpr float kStatusHeight = 115.0f;
  static constexpr float kStatusAlpha = 0.95f;
  static constexpr float kZoomFactor = 0.25f;
  static constexpr float kSeparator = 5.0f;
  static constexpr uint32_t kCoordinateCharacters = 11;
  static constexpr uint32_t kAzimuthCharacters = 6;
  static constexpr float kCoordinateScale = 1000000.0f;
  static constexpr float kAzimuthScale = 100.0f;

  ConfigPropertiesMapController(app::CameraPinModel* pinModel, app::AppServices* services);
  ~ConfigPropertiesMapController();
  ConfigPropertiesMapController(const ConfigPropertiesMapController&) = delete;
  ConfigPropertiesMapController& operator=(const ConfigPropertiesMapController&) = delete;

  // Adds the section to the page's form; run each time the page's view is made.
  void buildSection(UIFormLayouter& form, video::Device* device);
  // The page's view is gone: the section's views go with it.
  void releaseViews();
  void setConfigDevice(cfg::DeviceConfigRecord* record);
  // The device of the page's item: the verification's update makes it again.
  void setDevice(video::Device* device) { device_ = device; }
  // Reads the device's place into the record; the lobby gives the site's place when the camera has
  // none of its own.
  void begin(tree::DeviceData* item, lby::Lobby* lobby);
  void refresh(cfg::DeviceConfigRecord* record);
  void commit();
  void end();

  // Adds the texts that explain why the device shows no geolocation; true when they block it.
  bool checkAvailability(UIFormLayouter& form, video::Device* device);
  void setControlsEnabled(bool enabled);
  void placePin(const UIMapViewPoint& point);
  void removePin();
  // The pin button's click: removes the pin, or places one at the fields' point or the map's middle.
  void pressPinButton();
  void askServiceCredentials();
  // The credentials dialog's confirmation: the rights probe with them (nothing for an empty user).
  void connectWithCredentials(const std::u16string& user, const std::u16string& password);

  bool isActive() const { return active_; }
  bool isPinPlaced() const;
  bool mayChangeLocation() const;
  UITextField* latitudeField() const { return latitudeField_.get(); }
  UITextField* longitudeField() const { return longitudeField_.get(); }
  UITextField* azimuthField() const { return azimuthField_.get(); }
  UIButton* pinButton() const { return pinButton_.get(); }
  UIStatusButton* statusButton() const { return statusButton_.get(); }
  UIMapView* mapView() const { return mapView_.get(); }
  app::UIMapCameraLayer* cameraLayer() const { return cameraLayer_.get(); }
  app::CameraPinModel* pinModel() const { return pinModel_; }
  const std::vector<std::u16string>& explanations() const { return explanations_; }
  // The credentials dialog while it is shown.
  std::shared_ptr<UIAuthenticationDialog> credentialsDialog() const { return dialog_.lock(); }
  // The tooltip the pin button shows now.
  const char16_t* pinTooltip() const;

 private:
  struct ProbeToken;

  bool fieldsToMapPoint(UIMapViewPoint* out) const;
  UIMapViewPoint initialMapPoint();
  UIMapViewPoint mapMiddle() const;
  void zoomTo(const UIMapViewPoint& point, bool animated);
  void showCoordinates(const UIMapViewPoint& point);
  void showAzimuth(double radians);
  void applyCoordinateFields();
  void applyAzimuthField();
  void setPinState(uint64_t state);
  void startPinDrag(UIEventRecognizer* recognizer, const UIInputEvent* event);
  void showRightsRequired();
  uint32_t pinShape() const;
  static void onRightsReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onRightsResult(void* context, void* payload, uint64_t size);

  std::shared_ptr<UIStatusButton> statusButton_;
  std::shared_ptr<UIButton> pinButton_;
  std::shared_ptr<UITextField> longitudeField_;
  std::shared_ptr<UITextField> latitudeField_;
  std::shared_ptr<UITextField> azimuthField_;
  decimalfield::RangeGuard longitudeGuard_{-180.0, 180.0};
  decimalfield::RangeGuard latitudeGuard_{-90.0, 90.0};
  decimalfield::RangeGuard azimuthGuard_{0.0, 360.0};
  std::shared_ptr<UIMapView> mapView_;
  // A model of the section's own when the host has none to share.
  std::unique_ptr<app::CameraPinStorage> ownStorage_;
  std::unique_ptr<app::CameraPinModel> ownModel_;
  app::CameraPinModel* pinModel_;
  std::unique_ptr<app::UIMapCameraLayer> cameraLayer_;
  // The client of the last rights probe and the ones before it whose replies may still come;
  // each stays alive until its callbacks are unregistered. Main thread only.
  std::vector<std::unique_ptr<xcmplus::XcmClient>> clients_;
  sys::TaskQueueManaged* taskQueue_;
  app::AppServices* services_;
  cfg::DeviceConfigRecord* configDevice_ = nullptr;
  video::Device* device_ = nullptr;
  sys::UUID deviceId_{};
  bool active_ = true;
  bool controlsEnabled_ = false;
  uint32_t pinTooltip_;
  std::shared_ptr<UIDragGestureRecognizer> dragRecognizer_;
  bool dragAttached_ = false;
  // What the rights reply's task finds the section through; cleared by the destructor.
  ProbeToken* token_;
  std::vector<std::u16string> explanations_;
  std::weak_ptr<UIAuthenticationDialog> dialog_;
};
