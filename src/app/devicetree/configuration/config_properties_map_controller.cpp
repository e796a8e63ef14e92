/*
 * Shows a camera's place and heading as three text fields and a pin on a map, and carries edits
 * between the device's details and the configuration record. buildSection comes first and decides
 * through active_ whether the section works at all; setConfigDevice must precede begin, which
 * loads the record, then refresh shows it, commit writes the edits back and end drops the
 * selection. Fields and pin follow each other: a moved pin rewrites the fields, a field that loses
 * focus moves the pin. Without the right to change the place, a probe signs on with entered
 * credentials and its reply reaches the main queue through token_.
 */
#include "app/devicetree/configuration/config_properties_map_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>

#include "app/devicetree/configuration/config_record_text.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/device_data.h"
#include "app/platform/app_services.h"
#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/map_pin.h"
#include "app/session/ui_map_camera_layer.h"
#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/map/web_mercator.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/parse_decimal.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/mapview_rhi.h"
#include "ui/status_button.h"
#include "ui/text_field.h"
#include "ui/utils/layouting_forms.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"

// The rights reply's task reaches the section only through this token, which the destructor
// clears after it has cancelled the tasks that name it.
struct ConfigPropertiesMapController::ProbeToken {
  ConfigPropertiesMapController* section;
};

namespace {

constexpr EIcon ICON_EXPLANATION = static_cast<EIcon>(44);
constexpr EIcon ICON_ADD_PIN = static_cast<EIcon>(85);
constexpr EIcon ICON_REMOVE_PIN = static_cast<EIcon>(86);
constexpr uint32_t PIN_TITLE_FONT_CLASS = 8;
constexpr int32_t PIN_TITLE_COLOR = 36;
constexpr int32_t PIN_TITLE_ACTIVE_COLOR = 1;
constexpr UIColor PIN_TITLE_DISABLED{0.765f, 0.765f, 0.769f, 1.0f};
constexpr uint32_t LEFT_TOP_FIXED = UIView::AR_LeftFixed | UIView::AR_TopFixed;

// Device states and routes as the device reports them.
constexpr uint32_t STATE_NOT_CONNECTED_YET = 0;
constexpr uint32_t STATE_CONNECTED = 1;
constexpr uint32_t STATE_AUTHENTICATION_FAILED = 4;
constexpr uint32_t ROUTE_NONE = 0;
constexpr uint32_t ROUTE_GATEWAY = 2;

// Position and orientation kinds of the details and the record.
constexpr uint32_t POSITION_NONE = 1;
constexpr uint32_t POSITION_GEOGRAPHIC = 2;
constexpr uint32_t POSITION_CARTESIAN = 3;
constexpr uint32_t ORIENTATION_ZERO = 1;
constexpr uint32_t ORIENTATION_AZIMUTH = 2;
constexpr uint32_t ORIENTATION_FULL = 3;
// Compared with the orientation capability, not the orientation kind, although it has the same
// number as ORIENTATION_FULL.
constexpr uint32_t ORIENTATION_COMPUTES_MOUNT = 3;
constexpr uint32_t LENS_FISHEYE = 1;
constexpr int32_t MOUNT_WALL = 0;
// MOUNT_WALL and MOUNT_FLOOR also bound the mount values that begin accepts.
constexpr int32_t MOUNT_FLOOR = 2;

// Marks an unknown coordinate or angle in the record. It is assigned as a whole and not computed,
// so an exact comparison finds it.
constexpr double NO_VALUE = DBL_MAX;
constexpr float RADIANS_TO_DEGREES = 57.29578f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// The pin one camera alone gets is shown a little away from it.
constexpr double SINGLE_PIN_LATITUDE = 0.0001;
constexpr double SINGLE_PIN_LONGITUDE = 0.0005;
constexpr uint32_t SERVICE_USER_BYTES = 64;
constexpr uint32_t SERVICE_PASSWORD_BYTES = 44;

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// Held inside the unit square: the projection's edge latitude can round a hair past it.
UIMapViewPoint toMap(double latitude, double longitude) {
  const map::MercatorPoint p = map::geoToMapPoint(latitude, longitude, 0);
  return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), 0};
}

// The way back from toMap; the results are in degrees, as the fields show them.
void toGeo(const UIMapViewPoint& point, double* latitude, double* longitude) {
  map::mapPointToGeo({point.x, point.y, point.level}, latitude, longitude);
}

// The text must fit 31 characters, because n is the length the format asks for; a coordinate such
// as -180.000000 takes 11. Copying char by char is enough for digits, sign and point.
std::u16string formatted(const char* format, double value) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, format, value);
  return std::u16string(text, text + (n > 0 ? n : 0));
}

// The field's number, 0 when it does not read as one.
double numberOf(const UITextField& field) {
  double value = 0.0;
  return utils::parseWideDecimal(field.getText(), &value) ? value : 0.0;
}

// A pin's heading is the azimuth negated; none known points it east.
float headingOf(const cfg::DeviceConfigRecord* record) {
  // The marker is tested before the cast, since DBL_MAX does not fit a float.
  if (!record || record->orientation[0] == NO_VALUE) return 0.0f;
  // Both values are in radians: an azimuth of pi / 2 gives a heading of -pi / 2.
  return -static_cast<float>(record->orientation[0]);
}

void enable(UIView* view, bool enabled) {
  if (view) view->setEnabled(enabled);
}

}  // namespace

// With no shared pin model the section makes its own, so the other methods can use pinModel_
// without a null test. The camera layer is made once here and outlives the map views; buildSection
// adds it to each new one.
ConfigPropertiesMapController::ConfigPropertiesMapController(app::CameraPinModel* pinModel, app::AppServices* services)
    : pinModel_(pinModel),
      taskQueue_(services->mainTaskQueue),
      services_(services),
      pinTooltip_(configtext::ADD_PIN),
      token_(new ProbeToken{this}) {
  if (!pinModel_) {
    // Made before the model, which is given a pointer to it.
    ownStorage_ = std::make_unique<app::CameraPinStorage>();
    ownModel_ = std::make_unique<app::CameraPinModel>(nullptr, ownStorage_.get());
    pinModel_ = ownModel_.get();
  }
  cameraLayer_ = std::make_unique<app::UIMapCameraLayer>(services->heap, pinModel_, true);
}

// Stops the callbacks first, then the queued tasks, then takes the layer out of the model and the
// map before destroying it. Moving a step up can leave a callback or a view with a pointer to
// something already gone.
ConfigPropertiesMapController::~ConfigPropertiesMapController() {
  // No reply runs once these return, so no task naming the token is posted after them.
  xcmplus::System::unregisterCallback(nullptr, this);
  if (active_) xcmplus::System::unregisterCallback(&ConfigPropertiesMapController::onRightsReply, this);
  // A dialog still shown must not call back into the section.
  if (std::shared_ptr<UIAuthenticationDialog> dialog = dialog_.lock()) {
    dialog->setConfirmCallback({});
    dialog->setCancelCallback({});
    dialog->dismiss({});
  }
  // Cleared and its tasks cancelled before the delete below, because a queued task holds the bare
  // token pointer.
  token_->section = nullptr;
  if (taskQueue_) sys::cancelTasks(taskQueue_, token_, nullptr);
  delete token_;
  pinModel_->unregisterLayer(cameraLayer_.get());
  if (mapView_) mapView_->removeLayer(cameraLayer_.get());
  // Needs cameraLayer_ to take it off the map, so the layer is reset only afterwards.
  releaseViews();
  clients_.clear();
  cameraLayer_.reset();
}

// Lets buildSection start over and the destructor finish. The map view is shared and may live on
// elsewhere, so the layer and the drop handler, which captures this section, come off before the
// pointer is dropped.
void ConfigPropertiesMapController::releaseViews() {
  if (mapView_) {
    mapView_->removeLayer(cameraLayer_.get());
    mapView_->setDropHandler({});
  }
  // end may already have detached the recognizer; dragAttached_ keeps it from being removed twice.
  if (pinButton_ && dragRecognizer_ && dragAttached_) {
    std::shared_ptr<UIEventRecognizer> recognizer = dragRecognizer_;
    pinButton_->removeGestureRecognizer(recognizer);
  }
  dragAttached_ = false;
  dragRecognizer_.reset();
  mapView_.reset();
  pinButton_.reset();
  statusButton_.reset();
  latitudeField_.reset();
  longitudeField_.reset();
  azimuthField_.reset();
}

// Returns true when the section is blocked, the reverse of what the name suggests; buildSection
// negates it. Each reason is written into the form as a line of text. Some reasons return at once,
// others set blocked and go on, so that several can be listed together.
bool ConfigPropertiesMapController::checkAvailability(UIFormLayouter& form, video::Device* device) {
  explanations_.clear();
  bool blocked = false;
  // Puts a separator before every line but the first and keeps the texts in explanations_, whose
  // being empty marks the first.
  const auto explain = [&](uint32_t id) {
    if (!explanations_.empty()) form.addSeparator(kSeparator);
    const char16_t* text = configtext::text(id);
    form.addPlainTextWithIcon(text, ICON_EXPLANATION);
    explanations_.emplace_back(text);
  };
  if (!device) {
    // A tree item without its device object tells nothing about the camera.
    explain(configtext::GEO_UNKNOWN_ERROR);
    return true;
  }
  video::DeviceDetails details;
  device->getGatheredDetails(details);
  const uint32_t state = device->getState();
  switch (state) {
    case STATE_NOT_CONNECTED_YET:
    case STATE_CONNECTED:
      break;
    case video::DS_Idle:
    case video::DS_Disconnected:
      explain(configtext::GEO_NOT_CONNECTED);
      blocked = true;
      break;
    case STATE_AUTHENTICATION_FAILED:
      explain(configtext::GEO_AUTHENTICATION_FAILED);
      blocked = true;
      break;
    default:
      explain(configtext::GEO_UNKNOWN_ERROR);
      blocked = true;
      break;
  }
  const uint32_t route = device->getConnectionRoute(nullptr);
  // Checked before blocked is acted on, so a disconnected device behind a gateway gets both
  // explanations.
  if (route == ROUTE_GATEWAY) {
    explain(configtext::GEO_GATEWAY);
    return true;
  }
  if (route == ROUTE_NONE && state == STATE_NOT_CONNECTED_YET) explain(configtext::GEO_UNKNOWN_ERROR);
  // The checks below judge the device's details and permissions, so they run only for a device
  // whose state has not blocked it.
  if (blocked) return true;
  if (details.installationA == 0) {
    explain(configtext::GEO_NOT_SUPPORTED);
    return true;
  }
  if (!device->hasPermissions(kReadPermission)) {
    explain(configtext::GEO_SERVICE_TO_READ);
    return true;
  }
  // Does not return, so a cartesian position and a type mismatch can both be explained.
  if (details.positionKind == POSITION_CARTESIAN) {
    explain(configtext::GEO_CARTESIAN);
    blocked = true;
  }
  if (device->hasTypeMismatch()) {
    explain(configtext::GEO_TYPE_MISMATCH);
    blocked = true;
  }
  // The last test: a non-zero value adds no text and returns what the two checks before it found.
  if (details.installationC != 0) return blocked;
  explain(configtext::GEO_TYPE_NOT_SUPPORTED);
  return true;
}

// Can run again for the same section: the old views are released first. For a blocked device it
// leaves the title and the explanations and makes no fields or map, which is why later methods
// test active_ or the view pointers.
void ConfigPropertiesMapController::buildSection(UIFormLayouter& form, video::Device* device) {
  releaseViews();
  device_ = device;
  form.addSectionTitle(configtext::text(configtext::GEOLOCATION));
  active_ = !checkAvailability(form, device);
  if (!active_) return;

  const FormRowInfo none;
  // One row for each field, with pointers to the members the loop fills. The guards are members
  // too, since the onChange handlers keep their addresses after this table is gone.
  struct FieldRow {
    std::shared_ptr<UITextField>* field;
    uint32_t label;
    uint32_t characters;
    decimalfield::RangeGuard* guard;
    bool azimuth;
  } fields[] = {{&latitudeField_, configtext::LATITUDE, kCoordinateCharacters, &latitudeGuard_, false},
                {&longitudeField_, configtext::LONGITUDE, kCoordinateCharacters, &longitudeGuard_, false},
                {&azimuthField_, configtext::AZIMUTH, kAzimuthCharacters, &azimuthGuard_, true}};
  for (const FieldRow& row : fields) {
    std::shared_ptr<UITextField> field =
        form.addTextField(configtext::text(row.label), 0, none, UITextField::M_Plain, UITextField::B_Clear);
    field->setPlaceholder(u"");
    field->setMaxTextLength(row.characters);
    // Stays disabled until setControlsEnabled finds that the place may be changed.
    field->setEnabled(false);
    decimalfield::RangeGuard* guard = row.guard;
    field->onChange = [guard](UITextField* changed) { guard->textChanged(*changed); };
    // Enter and Escape give up the focus; the loss of focus then applies the field.
    field->onReturn = [](UITextField*, const UIEvent&) { return true; };
    if (row.azimuth) {
      // Reformats first, so that the apply step parses the text as it finally stands in the field.
      field->onEndEditing = [this](UITextField* ended) {
        decimalfield::reformatDecimalField(*ended, kAzimuthScale);
        applyAzimuthField();
      };
    } else {
      field->onEndEditing = [this](UITextField* ended) {
        decimalfield::reformatDecimalField(*ended, kCoordinateScale);
        applyCoordinateFields();
      };
    }
    *row.field = field;
  }

  // The map takes the column's width, and its height follows from kMapAspect.
  const float w = form.getColumnParameter();
  mapView_ = std::make_shared<UIMapView>(services_->tileRenderer, services_->tileDataProvider, UIPoint{0.0f, 0.0f},
                                         UISize{w, w / kMapAspect});
  mapView_->setNoForcedUpdateWhenLimited(true);
  form.addView(mapView_, kMapAspect);

  dragRecognizer_ = std::make_shared<UIDragGestureRecognizer>(
      [this](UIEventRecognizer* recognizer, const UIInputEvent* event) { startPinDrag(recognizer, event); });

  pinButton_ = std::make_shared<UIButton>(iconGlyph(ICON_ADD_PIN), UIPoint{kPinButtonOrigin, kPinButtonOrigin},
                                          UISize{kPinButtonSize, kPinButtonSize}, 1);
  // The tag holds the pin state; isPinPlaced reads it, and setPinState changes it together with
  // glyph and tooltip.
  pinButton_->setTag(PIN_None);
  pinTooltip_ = configtext::ADD_PIN;
  pinButton_->setAutoresizingMask(LEFT_TOP_FIXED);
  pinButton_->setTitleOffset({2.0f, 0.0f});
  pinButton_->setEnabled(false);
  pinButton_->addGestureRecognizer(dragRecognizer_);
  dragAttached_ = true;
  pinButton_->setBackgroundColor({1.0f, 1.0f, 1.0f, 0.5f}, UBS_All);
  pinButton_->setBackgroundColor(UIStyle::WHITE, UBS_Highlighted);
  pinButton_->setBackgroundColor(UIStyle::WHITE, UBS_Pressed);
  pinButton_->setBackgroundColor({1.0f, 1.0f, 1.0f, 0.2f}, UBS_Disabled);
  pinButton_->setTitleStyle(palette(PIN_TITLE_COLOR), PIN_TITLE_FONT_CLASS, 0.0f, UBS_All);
  pinButton_->setTitleColor(palette(PIN_TITLE_ACTIVE_COLOR), UBS_Highlighted);
  pinButton_->setTitleColor(palette(PIN_TITLE_ACTIVE_COLOR), UBS_Pressed);
  pinButton_->setTitleColor(PIN_TITLE_DISABLED, UBS_Disabled);
  // Looks the text up when the tooltip is wanted, so it follows the pin state. With room for no
  // items it writes none.
  pinButton_->setToolTipProvider([this](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = pinTooltip();
    return 1;
  });
  // Taking the focus ends the editing of a field, so typed coordinates are applied before the
  // click places or removes the pin.
  pinButton_->onPress = [](UIButton* pressed, const UIEvent&) { pressed->becomeFirstResponder(); };
  pinButton_->onClick = [this](UIButton*, const UIEvent&) { pressPinButton(); };
  mapView_->addSubview(pinButton_);

  // Ends the drag begun in startPinDrag: the window position becomes a point in the map view, then
  // a map point, and the pin is placed there.
  mapView_->setDropHandler([this](UIDragAndDropData* data) {
    UIPoint local;
    mapView_->convertFromWindow(&local, data->position);
    UIMapViewPoint point;
    mapView_->viewPointToMap(&point, &local, 0);
    placePin(point);
    return true;
  });

  statusButton_ = std::make_shared<UIStatusButton>(UIPoint{kStatusX, kStatusY}, UISize{kStatusWidth, kStatusHeight});
  statusButton_->setAutoresizingMask(LEFT_TOP_FIXED);
  statusButton_->setBackgroundColor(UIStyle::WHITE);
  statusButton_->setAlpha(kStatusAlpha);
  statusButton_->action = [this](UIStatusButton*) { askServiceCredentials(); };
  mapView_->addSubview(statusButton_);

  // The handlers are set before the layer joins the map below. The delete key works only on a
  // placed pin, so removePin is not run for nothing.
  cameraLayer_->onDeleteKey = [this](const UIInputEvent*) {
    if (isPinPlaced()) removePin();
  };
  // Keeps the model's copy of the place in step with the drag, so that a rebuild of the pins does
  // not put the pin back where it was.
  cameraLayer_->onPinMoved = [this](const UIMapViewPoint& point) {
    showCoordinates(point);
    pinModel_->setReferenceLocation(point);
  };
  // The layer reports an azimuth and the model keeps a heading, hence the sign change.
  cameraLayer_->onHeadingChanged = [this](float azimuth) {
    showAzimuth(azimuth);
    pinModel_->setReferenceHeading(-azimuth);
  };
  cameraLayer_->setEditing(true);
  mapView_->addLayer(cameraLayer_.get());
  // A view made again (after an unload) shows the controls as the rights allow them.
  if (controlsEnabled_) setControlsEnabled(true);
}

// Keeps the pointer without owning the record, which must therefore stay alive until commit has
// written to it. Null is a programming error and asserts.
void ConfigPropertiesMapController::setConfigDevice(cfg::DeviceConfigRecord* record) {
  FATAL_ASSERT_MSG(record != nullptr, "cfgDevice != nullptr");
  configDevice_ = record;
}

// Copies the device's details into the record and touches no view; refresh shows them. A blocked
// section leaves the record as it was.
void ConfigPropertiesMapController::begin(tree::DeviceData* item, lby::Lobby* lobby) {
  if (!active_) return;
  FATAL_ASSERT_MSG(configDevice_ != nullptr, "configDevice_ != nullptr");
  cfg::DeviceConfigRecord& r = *configDevice_;
  video::DeviceDetails details;
  video::Device* device = item->device;
  if (device) device->getGatheredDetails(details);
  // Decides in refresh between usable controls and the request for rights; a successful probe
  // later raises it to 1 through setControlsEnabled.
  r.changeCameraPosition = device && device->hasPermissions(kChangePermission) ? 1 : 0;
  r.geolocationSupport = details.installationA;
  r.positionKind = details.positionKind;
  r.orientationCapability = details.installationB;
  r.orientationKind = details.orientationKind;
  r.altitude = details.position.geographic.altitude;
  r.lensFlag = details.wideAngle == LENS_FISHEYE ? 1 : 0;
  // Names the camera's pin from here on: placePin, refresh and end all look things up by this id.
  deviceId_ = item->deviceId;
  // The place is written on the camera's own line.
  const uint16_t line = item->entry.line ? item->entry.line : 1;
  r.positionLine = line;
  r.alternativePositionLine = line;

  if (r.positionKind == POSITION_GEOGRAPHIC) {
    // The details hold radians and the record degrees, so pi / 4 becomes 45.
    r.latitude = details.position.geographic.latitude * 180.0 / std::numbers::pi;
    r.longitude = details.position.geographic.longitude * 180.0 / std::numbers::pi;
  } else if (r.positionKind == POSITION_NONE) {
    // Marked unknown first, then filled from the site when it has a valid location. positionKind
    // stays POSITION_NONE, so the site's place guides the map view and is not taken for the
    // camera's own.
    r.latitude = NO_VALUE;
    r.longitude = NO_VALUE;
    if (lobby && lobby->getInfo().hasValidLocation()) {
      const lby::LobbyInfo& site = lobby->getInfo();
      // Brings a longitude counted from 0 to 360 into the range of -180 to 180: 350 becomes -10.
      r.longitude = site.longitude > 180.0 ? site.longitude - 360.0 : site.longitude;
      r.latitude = site.latitude;
    }
  }

  switch (r.orientationKind) {
    // Sets the azimuth alone; the other two angles in the record keep what they held.
    case ORIENTATION_AZIMUTH:
      r.orientation[0] = details.orientation[0];
      break;
    case ORIENTATION_FULL:
      for (int i = 0; i < 3; ++i) r.orientation[i] = details.orientation[i];
      break;
    case ORIENTATION_ZERO:
      r.orientation[0] = r.orientation[1] = r.orientation[2] = 0.0;
      break;
    default:
      r.orientation[0] = r.orientation[1] = r.orientation[2] = NO_VALUE;
      break;
  }
  if (r.orientationCapability == ORIENTATION_COMPUTES_MOUNT && r.lensFlag) {
    // Must come before the angles are gathered below, since the mount type is worked out from
    // them. The changed angle also stays in the record.
    if (r.orientationKind == ORIENTATION_ZERO) r.orientation[1] = std::numbers::pi / 2.0;
    const float angles[3] = {static_cast<float>(r.orientation[0]), static_cast<float>(r.orientation[1]),
                             static_cast<float>(r.orientation[2])};
    const int32_t mount = dewarp::mountTypeFromOrientation(angles);
    // A result outside 0 to 2 keeps the mount type the record already had.
    if (mount >= MOUNT_WALL && mount <= MOUNT_FLOOR) r.mountType = static_cast<uint32_t>(mount);
  }
}

// Shows the record after begin, and again when the page comes back. Returns at once without views
// or for a blocked section.
void ConfigPropertiesMapController::refresh(cfg::DeviceConfigRecord* record) {
  if (!active_ || !mapView_) return;
  configDevice_ = record;
  // The end of an earlier commit took the drag away; the page is shown again.
  if (dragRecognizer_ && !dragAttached_) {
    pinButton_->addGestureRecognizer(dragRecognizer_);
    dragAttached_ = true;
  }
  // With the right to change the place the controls come on; without it the status button asks for
  // credentials and the map takes no input.
  if (record->changeCameraPosition) {
    setControlsEnabled(true);
  } else {
    statusButton_->setEnabled(true);
    showRightsRequired();
    mapView_->setInteractionEnabled(false);
  }
  // Called for its zoom as well, so it runs even when no pin is placed below.
  const UIMapViewPoint point = initialMapPoint();
  if (record->positionKind == POSITION_GEOGRAPHIC) {
    placePin(point);
  } else if (record->positionKind == POSITION_NONE) {
    setPinState(PIN_None);
  }
  const uint64_t index = pinModel_->storage()->find(deviceId_);
  // Makes this camera's stored pin the editable one; without a stored pin the index is left alone.
  if (index != app::kNoPin) pinModel_->setEditableIndex(index);
}

// Switches the controls on but not off: false is only remembered. The remembered true lets
// buildSection enable views it makes anew. The views are tested for null because a probe's reply
// may arrive while there are none.
void ConfigPropertiesMapController::setControlsEnabled(bool enabled) {
  controlsEnabled_ = enabled;
  if (!enabled) return;
  enable(longitudeField_.get(), true);
  enable(latitudeField_.get(), true);
  // The azimuth field opens only for a device that reports an orientation capability.
  enable(azimuthField_.get(), configDevice_ && configDevice_->orientationCapability != 0);
  if (statusButton_) statusButton_->setHidden(true);
  if (mapView_) mapView_->setInteractionEnabled(true);
  enable(pinButton_.get(), true);
  // Records the right gained by a probe, so that refresh and mayChangeLocation see it as well.
  if (configDevice_) configDevice_->changeCameraPosition = 1;
}

// Starts from a rectangle with both corners on the point and inflates it, because a rectangle
// without extent gives no zoom level. The map view must exist.
void ConfigPropertiesMapController::zoomTo(const UIMapViewPoint& point, bool animated) {
  UIMapViewMapRect rect{point, point};
  UIMapView::inflateMapRect(&rect, kZoomFactor);
  mapView_->zoomToRect(rect, animated);
}

UIMapViewPoint ConfigPropertiesMapController::mapMiddle() const {
  const UIPoint middle{mapView_->getSize()->width / 2.0f, mapView_->getSize()->height / 2.0f};
  UIMapViewPoint point;
  mapView_->viewPointToMap(&point, &middle, 0);
  return point;
}

// Picks the point to show and zooms to it: typed coordinates first, then the record's place, then
// the other cameras' pins, then the middle of the map. Typed values come first so that a page
// shown again keeps its edits.
UIMapViewPoint ConfigPropertiesMapController::initialMapPoint() {
  UIMapViewPoint point;
  if (fieldsToMapPoint(&point)) {
    zoomTo(point, true);
    return point;
  }
  const cfg::DeviceConfigRecord& r = *configDevice_;
  UIMapViewRectF64 pins;
  cameraLayer_->getBoundingRect(&pins);
  // Testing the latitude is enough, since begin marks both coordinates together.
  if (r.latitude == NO_VALUE) {
    // With no place and no pins there is nothing to aim at, so the map keeps its present view.
    if (!pins.isValid()) return mapMiddle();
    // One pin, or several on the same spot. The new point is shifted so the two do not cover each
    // other: 50.0, 10.0 becomes 50.0001, 10.0005.
    if (pins.right == pins.left && pins.bottom == pins.top) {
      double latitude = 0.0;
      double longitude = 0.0;
      toGeo({pins.left, pins.top, 0}, &latitude, &longitude);
      point = toMap(latitude + SINGLE_PIN_LATITUDE, longitude + SINGLE_PIN_LONGITUDE);
    } else {
      point = {(pins.left + pins.right) / 2.0, (pins.top + pins.bottom) / 2.0, 0};
    }
    zoomTo(point, false);
    return point;
  }
  const double longitude = r.longitude > 180.0 ? r.longitude - 360.0 : r.longitude;
  point = toMap(r.latitude, longitude);
  if (r.positionKind != POSITION_GEOGRAPHIC && pins.isValid()) {
    // The site's place: the middle of it and the other cameras.
    const double left = std::fmin(point.x, pins.left);
    const double right = std::fmax(point.x, pins.right);
    const double top = std::fmin(point.y, pins.top);
    const double bottom = std::fmax(point.y, pins.bottom);
    // With the site at x = 0.50 and pins from 0.52 to 0.56, the joint range is 0.50 to 0.56 and
    // its middle 0.53.
    point = {(left + right) / 2.0, (top + bottom) / 2.0, 0};
  }
  zoomTo(point, false);
  return point;
}

// Needs both fields filled and readable; otherwise it returns false and leaves out untouched, so
// callers must not use the point then.
bool ConfigPropertiesMapController::fieldsToMapPoint(UIMapViewPoint* out) const {
  if (!latitudeField_ || !longitudeField_ || latitudeField_->isEmpty() || longitudeField_->isEmpty()) return false;
  double latitude = 0.0;
  double longitude = 0.0;
  if (!utils::parseWideDecimal(latitudeField_->getText(), &latitude) ||
      !utils::parseWideDecimal(longitudeField_->getText(), &longitude)) {
    return false;
  }
  FATAL_ASSERT_MSG(std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0,
                   "Invalid coordinate in textfield. This should have been detected by textfield validation!\n");
  // The projection holds the latitude within the square, so that the poles stay on the map.
  *out = toMap(latitude, longitude);
  return true;
}

// A lens that is not fisheye gives a directional pin; a fisheye gives a half view on a wall and a
// full view for other mounts. Without a record the pin is directional.
uint32_t ConfigPropertiesMapController::pinShape() const {
  if (!configDevice_ || !configDevice_->lensFlag) return app::CPS_Directional;
  return configDevice_->mountType == static_cast<uint32_t>(MOUNT_WALL) ? app::CPS_HalfView : app::CPS_FullView;
}

// Changes tag, tooltip and glyph together, so the button offers the opposite of what is on the
// map. Without a button nothing changes, the tooltip id included.
void ConfigPropertiesMapController::setPinState(uint64_t state) {
  if (!pinButton_) return;
  pinButton_->setTag(state);
  pinTooltip_ = state == PIN_Placed ? configtext::REMOVE_PIN : configtext::ADD_PIN;
  pinButton_->setTitle(iconGlyph(state == PIN_Placed ? ICON_REMOVE_PIN : ICON_ADD_PIN));
}

// The common way to a placed pin for the button, a drop, typed coordinates and refresh. It also
// writes the point back to the fields, so both show the same place.
void ConfigPropertiesMapController::placePin(const UIMapViewPoint& point) {
  setPinState(PIN_Placed);
  app::CameraPinLocation pin;
  // The camera's own id: placing again moves its one pin.
  pin.id = deviceId_;
  pin.mapY = point.y;
  pin.mapX = point.x;
  pin.heading = headingOf(configDevice_);
  pin.shape = pinShape();
  // Looked up by id at the time of use, because removing pins can shift the indexes.
  const uint64_t existing = pinModel_->storage()->find(pin.id);
  if (existing != app::kNoPin) pinModel_->removePinLocation(existing);
  pinModel_->addPinLocation(pin, true);
  showCoordinates(point);
  // Writes the angle the pin was just given; an unknown one leaves the field as it is.
  if (configDevice_) showAzimuth(configDevice_->orientation[0]);
}

void ConfigPropertiesMapController::showCoordinates(const UIMapViewPoint& point) {
  if (!latitudeField_ || !longitudeField_) return;
  double latitude = 0.0;
  double longitude = 0.0;
  toGeo(point, &latitude, &longitude);
  // Six decimals of a degree of latitude are about 11 centimetres on the ground.
  latitudeField_->setText(formatted("%.6f", latitude).c_str(), false);
  longitudeField_->setText(formatted("%.6f", longitude).c_str(), false);
  // Called by hand for text set from code, as onChange does for typed text.
  latitudeGuard_.textChanged(*latitudeField_);
  longitudeGuard_.textChanged(*longitudeField_);
}

void ConfigPropertiesMapController::showAzimuth(double radians) {
  if (!azimuthField_) return;
  // No orientation known: the field stays as it is.
  if (radians == NO_VALUE) return;
  // Takes radians and shows degrees from 0 upwards: -pi / 2 gives -90 and is shown as 270.00.
  float degrees = static_cast<float>(radians) * RADIANS_TO_DEGREES;
  if (degrees < 0.0f) degrees += 360.0f;
  azimuthField_->setText(formatted("%.2f", degrees).c_str(), false);
  azimuthGuard_.textChanged(*azimuthField_);
}

void ConfigPropertiesMapController::removePin() {
  // Set here as well, because setPinState returns before the tooltip when the button is gone.
  pinTooltip_ = configtext::ADD_PIN;
  pinModel_->removePinLocation(pinModel_->editablePinIndex());
  // The azimuth is emptied with the coordinates, so no field describes a pin that is gone.
  const std::pair<UITextField*, decimalfield::RangeGuard*> fields[] = {
      {latitudeField_.get(), &latitudeGuard_}, {longitudeField_.get(), &longitudeGuard_}, {azimuthField_.get(), &azimuthGuard_}};
  for (const auto& [field, guard] : fields) {
    if (!field) continue;
    field->setText(u"", false);
    guard->textChanged(*field);
  }
  setPinState(PIN_None);
}

// False without the button, so a section whose views were released counts as having no pin.
bool ConfigPropertiesMapController::isPinPlaced() const { return pinButton_ && pinButton_->getTag() == PIN_Placed; }

bool ConfigPropertiesMapController::mayChangeLocation() const {
  return configDevice_ && configDevice_->changeCameraPosition != 0;
}

const char16_t* ConfigPropertiesMapController::pinTooltip() const { return configtext::text(pinTooltip_); }

// Works as a toggle. A new pin goes to the typed coordinates when both can be read, otherwise to
// the middle of the visible map.
void ConfigPropertiesMapController::pressPinButton() {
  if (!mapView_) return;
  if (isPinPlaced()) {
    removePin();
    return;
  }
  UIMapViewPoint point;
  placePin(fieldsToMapPoint(&point) ? point : mapMiddle());
}

// Starts a drag only while the button is enabled, which keeps a user without the right to change
// the place from dropping a pin.
void ConfigPropertiesMapController::startPinDrag(UIEventRecognizer* recognizer, const UIInputEvent* event) {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager || !pinButton_ || !pinButton_->isEnabled()) return;
  app::PinAtlasRef atlas;
  cameraLayer_->getPinBitmap(&atlas);
  // The image is as large as a cell of the pin atlas, or as the button when there is no atlas. It
  // gets the heading and shape that placePin will use, so the drag shows the later pin.
  const float d = atlas ? atlas->cell() : kPinButtonSize;
  auto data = std::make_shared<UIDragAndDropData>();
  UIView* source = recognizer ? recognizer->getTargetView() : nullptr;
  data->sourceView = source ? source->shared_from_this() : pinButton_;
  data->dragImage = std::make_shared<app::UIMapPin>(
      UIPoint{0.0f, 0.0f}, UISize{d, d}, app::UIMapPin::kCameraPin, palette(app::CameraPinModel::kPinColor),
      headingOf(configDevice_), static_cast<int32_t>(pinShape()), atlas);
  if (recognizer) data->grabPoint = recognizer->location;
  manager->beginDragAndDrop(data, event);
}

// Runs when a coordinate field loses the focus. One readable field alone does nothing. A placed
// pin moves without a zoom; otherwise a pin is placed and the map goes to it.
void ConfigPropertiesMapController::applyCoordinateFields() {
  UIMapViewPoint point;
  if (!mapView_ || !fieldsToMapPoint(&point)) return;
  if (isPinPlaced()) {
    // An editable index beyond the layer's pins moves nothing on the map.
    if (pinModel_->editablePinIndex() < cameraLayer_->getPinCount()) cameraLayer_->moveEditablePin(point);
    // The model's copy follows, as after a drag: a rebuild of the pins puts the pin here again.
    pinModel_->setReferenceLocation(point);
    return;
  }
  placePin(point);
  zoomTo(point, false);
}

// Turns the shown pin only: 90 degrees become about 1.5708 radians. The record gets the azimuth in
// commit, which reads the field again.
void ConfigPropertiesMapController::applyAzimuthField() {
  if (!azimuthField_ || azimuthField_->isEmpty()) return;
  double degrees = 0.0;
  if (!utils::parseWideDecimal(azimuthField_->getText(), &degrees)) return;
  cameraLayer_->setEditablePinAzimuth(static_cast<float>(degrees) * DEGREES_TO_RADIANS);
}

void ConfigPropertiesMapController::commit() {
  // A blocked section showed no place to edit: the verification leaves the device's place alone
  // (its write would turn a place the section cannot show, a cartesian one, into none).
  if (!active_ && configDevice_) configDevice_->changeCameraPosition = 0;
  // Without its views (the page was never shown) the section holds no edits.
  if (!active_ || !configDevice_ || !mapView_) return;
  cfg::DeviceConfigRecord& r = *configDevice_;
  if (isPinPlaced()) {
    r.positionKind = POSITION_GEOGRAPHIC;
    // The capability's number is used as the kind, so a device with capability 2 is written with
    // ORIENTATION_AZIMUTH.
    r.orientationKind = r.orientationCapability;
    // An empty coordinate takes the pin's place; an empty azimuth is north.
    const app::CameraPinLocation* pin = pinModel_->storage()->at(pinModel_->editablePinIndex());
    double pinLatitude = 0.0;
    double pinLongitude = 0.0;
    if (pin) {
      UIMapViewPoint where{pin->mapX, pin->mapY, 0};
      // Where the layer has the pin, its position wins over the stored one, so an empty field
      // takes the place seen on the map.
      if (pinModel_->editablePinIndex() < cameraLayer_->getPinCount()) {
        const ::UIMapPin& shown = cameraLayer_->getPins()[pinModel_->editablePinIndex()];
        where = {shown.x, shown.y, 0};
      }
      toGeo(where, &pinLatitude, &pinLongitude);
    }
    if (latitudeField_->isEmpty()) latitudeField_->setText(formatted("%.6f", pinLatitude).c_str(), false);
    if (longitudeField_->isEmpty()) longitudeField_->setText(formatted("%.6f", pinLongitude).c_str(), false);
    if (azimuthField_->isEmpty()) azimuthField_->setText(u"0.0", false);
    // The record is filled from the fields, not from the pin, so it holds what the user reads
    // there, in degrees. The gaps were filled above, since an empty field would read as 0.
    r.latitude = numberOf(*latitudeField_);
    r.longitude = numberOf(*longitudeField_);
    // Back to radians, the unit begin put into the record: 90 becomes about 1.5708.
    r.orientation[0] = static_cast<float>(numberOf(*azimuthField_)) * DEGREES_TO_RADIANS;
  } else {
    // Latitude and longitude keep their old values; it is the kind that says the camera has no
    // place.
    r.positionKind = POSITION_NONE;
    r.orientation[0] = 0.0;
    if (pinModel_->editablePinIndex() != app::kNoPin) pinModel_->removePinLocation(pinModel_->editablePinIndex());
  }
}

// Undoes what showing the section added, so it belongs after commit, which still needs the
// editable pin.
void ConfigPropertiesMapController::end() {
  if (!active_) return;
  pinModel_->clearSelection();
  // The selection's end takes the editable pin away; the camera keeps the pin its details give.
  // The camera is found again by its id: a removed item's device is gone, and none is read then.
  video::DeviceManager* manager = services_ ? services_->deviceManager : nullptr;
  // device_ is used only when there is no device manager to ask.
  const video::Device* device = manager ? manager->findDevice(deviceId_) : device_;
  app::CameraPinLocation own;
  // A device whose details give no place yields no pin, and none is added.
  if (device && app::CameraPinModel::makePinLocation(device, &own)) pinModel_->addPinLocation(own, false);
  if (pinButton_ && dragRecognizer_ && dragAttached_) {
    std::shared_ptr<UIEventRecognizer> recognizer = dragRecognizer_;
    pinButton_->removeGestureRecognizer(recognizer);
    // Tells refresh to attach the recognizer again when the page comes back.
    dragAttached_ = false;
  }
}

void ConfigPropertiesMapController::showRightsRequired() {
  if (statusButton_) statusButton_->setStatus(configtext::text(configtext::SERVICE_RIGHTS_REQUIRED), UIStatusButton::SB_Authenticate);
}

// Opened by the status button, and again by onRightsResult after a refusal, so the question
// returns until it succeeds or is cancelled.
void ConfigPropertiesMapController::askServiceCredentials() {
  auto dialog = std::make_shared<UIAuthenticationDialog>();
  dialog->setUserName(u"service");
  dialog->setConfirmCallback([this](UIDialog* shown, AnyData*) {
    auto* logOn = static_cast<UIAuthenticationDialog*>(shown);
    // The credentials are read before the dialog is dismissed.
    connectWithCredentials(logOn->getUserName(), logOn->getPassword());
    shown->dismiss({});
  });
  dialog->setCancelCallback([this](UIDialog*, AnyData*) { showRightsRequired(); });
  // Kept so that the destructor can find a dialog still open and take back its callbacks, which
  // capture this section.
  dialog_ = dialog;
  dialog->show(nullptr);
}

// Stores the credentials in the record, then asks the device with them whether they carry the
// needed level. An empty user name changes nothing.
void ConfigPropertiesMapController::connectWithCredentials(const std::u16string& user, const std::u16string& password) {
  if (user.empty() || !configDevice_) return;
  cfg::DeviceConfigRecord& r = *configDevice_;
  configrecord::putUtf8(r.serviceUser, SERVICE_USER_BYTES, user);
  configrecord::putUtf8(r.servicePassword, SERVICE_PASSWORD_BYTES, password);
  const uint32_t ip = r.networkAccess.localIPv4;
  // Neither zero nor all ones names a single device, so no probe is sent; the credentials stay in
  // the record.
  if (ip == 0 || ip == 0xFFFFFFFF) return;
  // The address alone; user and password go to the client apart, so no text holds them together.
  char url[64];
  // The highest byte of the number comes first, and port 443 stands in when the record has none.
  // With a five-digit port the text takes at most 8 + 15 + 6 = 29 characters, well within the
  // buffer.
  std::snprintf(url, sizeof url, "https://%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                r.networkAccess.localHttpsPort ? r.networkAccess.localHttpsPort : 443);
  const uint16_t line = r.positionLine ? r.positionLine : 1;
  auto client = std::make_unique<xcmplus::XcmClient>(url, r.serviceUser, r.servicePassword, 0, line);
  // Taken before the move below, which leaves client empty.
  xcmplus::XcmClient* sender = client.get();
  // The clients of earlier probes go once nothing of theirs can run any more.
  for (std::unique_ptr<xcmplus::XcmClient>& old : clients_) {
    old->unregisterCallback(&ConfigPropertiesMapController::onRightsReply, this);
  }
  clients_.clear();
  // Stored before the request goes out, because onRightsReply reads the client through the pointer
  // sent along with it.
  clients_.push_back(std::move(client));
  sender->sendRequest(0, kRightsCommand, xcmplus::noPayload, &ConfigPropertiesMapController::onRightsReply, this,
                      reinterpret_cast<uint64_t>(sender));
  if (statusButton_) statusButton_->setStatus(configtext::text(configtext::CONNECTING), UIStatusButton::SB_Busy);
}

// On a protocol thread: only the sending client's level and the reply's header are read.
void ConfigPropertiesMapController::onRightsReply(void* context, const xcmplus::XcmHeader& header,
                                                  xcmplus::XcmInputStream&) {
  auto* self = static_cast<ConfigPropertiesMapController*>(context);
  const auto* sender = reinterpret_cast<const xcmplus::XcmClient*>(header.user);
  // Needs a reply without error, to this very command, from a client at the service level;
  // anything else counts as refused.
  const uint8_t granted = header.errorCode == 0 && header.command == kRightsCommand && sender &&
                                  sender->getPrivilegeLevel() == kServiceLevel
                              ? 1
                              : 0;
  // Posted with the token as context, which is how the destructor finds and cancels the task.
  sys::postTask(self->taskQueue_, &ConfigPropertiesMapController::onRightsResult, self->token_, &granted,
                sizeof granted);
}

// Runs from the main task queue, where the views may be touched. Success opens the controls, which
// also hides the status button; a refusal asks for credentials again.
void ConfigPropertiesMapController::onRightsResult(void* context, void* payload, uint64_t size) {
  auto* token = static_cast<ProbeToken*>(context);
  ConfigPropertiesMapController* self = token->section;
  // An empty section pointer means the destructor has run, and a payload without its one byte
  // holds no answer.
  if (!self || size < 1) return;
  if (*static_cast<const uint8_t*>(payload)) {
    self->setControlsEnabled(true);
  } else {
    self->askServiceCredentials();
  }
}
