/*
 * Lays out a map pane, passes pin and button events on, and decides which area the map shows. The
 * camera layer belongs to the pane and the layer of tracked objects to the site data; both are
 * lent to the map view by address and taken off it in the destructor. The map is framed by an area
 * given to setMapBounds or else, once, around its layers by layoutSubviews. showArea records what
 * the map then showed and at which size, and later layouts compare with that record to fit the
 * area again or let it go.
 */
#include "app/session/session_map_control.h"

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/tree_data_model.h"
#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/session/camera_pin_model.h"
#include "app/session/map_pin.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/site_session_data.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/mapview_rhi.h"

namespace app {

namespace {

constexpr int32_t kBackground = 20;
constexpr int32_t kMapBackground = 18;
constexpr int32_t kTitleColor = 39;
constexpr EIcon kCloseIcon = static_cast<EIcon>(91);
constexpr EIcon kShowAllIcon = static_cast<EIcon>(93);
constexpr uint32_t kMapText = 440;
constexpr uint32_t kShowAllText = 270;
constexpr float kZoomFactor = 0.25f;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

SessionMapControl::SessionMapControl(AppServices* services, SiteSessionData* siteData, const UIPoint& origin,
                                     const UISize& size, uint64_t number)
    : UIView(origin, size),
      cameraLayer_(services->heap, siteData->cameraPinModel(), true),
      pinModel_(siteData->cameraPinModel()),
      siteData_(siteData),
      services_(services) {
  setDebugName("sessionmap#SessionMapControl");
  const float w = size.width;
  const float h = size.height;
  setBackgroundColor(palette(kBackground));

  // One unit stays free at the left, right and bottom for the pane's background: a pane of 400 by
  // 300 gets a map of 398 by 255 at (1, 44).
  mapView_ = std::make_shared<UIMapView>(services->tileRenderer, services->tileDataProvider, UIPoint{1.0f, kHeaderHeight},
                                         UISize{w - 2.0f, h - (kHeaderHeight + 1.0f)});
  // Adding the camera layer registers it with the pin model.
  mapView_->addLayer(&cameraLayer_);
  mapView_->addLayer(siteData->mapDataLayer());
  mapView_->setAutoresizingMask(15);
  mapView_->setBackgroundColor(palette(kMapBackground));
  addSubview(mapView_);

  cameraLayer_.onPinTapped = [this](const CameraPinLocation& location) {
    if (onCameraTapped) onCameraTapped(location);
  };
  cameraLayer_.onPinDragOut = [this](UIEventRecognizer* recognizer, const UIInputEvent* event,
                                     const CameraPinLocation& location, const PinAtlasRef& atlas) {
    startCameraDrag(recognizer, event, location, atlas);
  };

  closeButton_ = std::make_shared<UIButton>(iconGlyph(kCloseIcon), UIPoint{w - 44.0f, 0.0f}, UISize{44.0f, 44.0f}, 0);
  closeButton_->setAutoresizingMask(6);
  UIStyle::styleButton(closeButton_.get(), 1, 9);
  closeButton_->onClick = [this](UIButton*, const UIEvent&) { close(true); };
  addSubview(closeButton_);

  titleLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{200.0f, 44.0f}, u"");
  titleLabel_->setTextAlignment(2);
  titleLabel_->setAutoresizingMask(5);
  titleLabel_->setFont(1, 0.0f);
  titleLabel_->setTextColor(palette(kTitleColor));
  addSubview(titleLabel_);
  setNumber(number);

  // Starting 78 from the right edge and 34 wide, it ends at w - 44, where the close button begins.
  showAllButton_ = std::make_shared<UIButton>(iconGlyph(kShowAllIcon), UIPoint{w - 78.0f, 0.0f}, UISize{34.0f, 44.0f}, 0);
  showAllButton_->setAutoresizingMask(6);
  UIStyle::styleButton(showAllButton_.get(), 1, 9);
  showAllButton_->setToolTipProvider(helpText(0, kShowAllText));
  showAllButton_->onClick = [this](UIButton*, const UIEvent&) { mapView_->showAllLayers(true); };
  addSubview(showAllButton_);
}

// Buttons and map view are shared objects that may outlive the pane, so the handlers that capture
// it are cleared. The layers must come off before the members go: cameraLayer_ is declared after
// mapView_ and is therefore destroyed first, which would leave the map view with a dangling
// pointer.
SessionMapControl::~SessionMapControl() {
  closeButton_->onClick = {};
  showAllButton_->onClick = {};
  cameraLayer_.onPinTapped = {};
  cameraLayer_.onPinDragOut = {};
  mapView_->removeLayer(&cameraLayer_);
  mapView_->removeLayer(siteData_->mapDataLayer());
}

// Numbers count from 0 but are shown from 1: 0 reads as 1 and 63 as 64. A missing translation
// leaves just the space and the digits.
void SessionMapControl::setNumber(uint64_t number) {
  FATAL_ASSERT_MSG(number < kMaxNumber, "number < 64");
  const char16_t* map = sys::localizedText(sys::currentLanguage(), kMapText);
  char16_t digits[24];
  utils::snwprintf(digits, 24, u"%d", static_cast<int>(number + 1));
  std::u16string text = map ? map : u"";
  text += u" ";
  text += digits;
  titleLabel_->setText(text);
}

void SessionMapControl::close(bool removeView) {
  // The handler may drop the last reference of the pane's owner.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (onClose) onClose(*this);
  pinModel_->unregisterLayer(&cameraLayer_);
  if (removeView) removeFromParent(true);
}

void SessionMapControl::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // The move test comes first: once the map's target differs from the recorded one, the area is
  // dropped even if the size changed too. With an unmoved map, a new size fits the area again.
  if (hasArea_) {
    if (!(mapView_->getTargetMapRect() == areaShown_)) {
      hasArea_ = 0;
    } else if (!(*mapView_->getSize() == areaSize_)) {
      showArea();
    }
  }
  // The first layout is just noted and the second frames the layers, once. setMapBounds sets
  // fitted_ beforehand, so a pane with a given area skips this.
  if (!laidOut_) {
    laidOut_ = 1;
    return;
  }
  if (fitted_) return;
  fitted_ = 1;
  mapView_->showAllLayers(true);
}

void SessionMapControl::fitMapBoundsToCameras() {
  UIMapViewRectF64 bounds;
  mapView_->getLayersBoundingRect(&bounds);
  if (!bounds.isValid()) return;
  UIMapViewMapRect rect{{bounds.left, bounds.top, 0}, {bounds.right, bounds.bottom, 0}};
  UIMapView::inflateMapRect(&rect, kZoomFactor);
  UIMapViewRectF64 fitted;
  mapView_->fitRectToView(&fitted, rect);
  // The new framing replaces an area given earlier, so layouts stop fitting that one again.
  hasArea_ = 0;
  mapView_->setMapBounds(&fitted);
}

void SessionMapControl::getMapBounds(UIMapViewRectF64* out) const { *out = mapView_->getVisibleRect(); }

// Both comparisons must hold, so an area with a NaN edge is refused like an empty one and the
// previous framing stays.
void SessionMapControl::setMapBounds(const UIMapViewRectF64& rect) {
  // The bounds are an area of the world in normalized map coordinates, as getMapBounds reads
  // them; the map view takes the world's place in its own units, so the area is fitted to the
  // pane first. An empty area changes nothing.
  if (!(rect.right > rect.left) || !(rect.bottom > rect.top)) return;
  // A given area replaces the pane's first framing around all cameras.
  fitted_ = 1;
  area_ = rect;
  hasArea_ = 1;
  showArea();
}

void SessionMapControl::showArea() {
  // A map view without a size yet takes the area once it has one.
  const UISize& size = *mapView_->getSize();
  if (size.width > 0.0f && size.height > 0.0f) {
    UIMapViewRectF64 fitted;
    mapView_->fitRectToView(&fitted, UIMapViewMapRect{{area_.left, area_.top, 0}, {area_.right, area_.bottom, 0}});
    mapView_->setMapBounds(&fitted);
  }
  // Recorded even when nothing was fitted: the size noted is then the unusable one, so the first
  // layout with a real size differs from it and calls showArea again. The target is read back from
  // the map view because layoutSubviews compares with the same getter.
  areaShown_ = mapView_->getTargetMapRect();
  areaSize_ = *mapView_->getSize();
}

void SessionMapControl::startCameraDrag(UIEventRecognizer* recognizer, const UIInputEvent* event,
                                        const CameraPinLocation& location, const PinAtlasRef& atlas) {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  const float d = atlas ? atlas->cell() : 0.0f;
  auto data = std::make_shared<UIDragAndDropData>();
  // A drag without a recognizer, or one without a target view, is attributed to the map view.
  UIView* source = recognizer ? recognizer->getTargetView() : nullptr;
  data->sourceView = source ? source->shared_from_this() : mapView_;
  data->dragImage = std::make_shared<UIMapPin>(UIPoint{0.0f, 0.0f}, UISize{d, d}, UIMapPin::kCameraPin,
                                               palette(CameraPinModel::kPinColor), location.heading,
                                               static_cast<int32_t>(location.shape), atlas);
  if (recognizer) data->grabPoint = recognizer->location;
  // A camera without an item in the tree is dragged with an empty wrapper.
  data->payload = std::make_shared<DeviceDataDragWrapper>(siteData_->treeDataModel()->findDeviceDataById(location.id));
  manager->beginDragAndDrop(data, event);
}

}  // namespace app
