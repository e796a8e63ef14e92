/*
 * Shows a site's camera pins on a map that takes no input, and lets the user drag the shown area
 * out. The constructor builds the map and the drag recognizer; setup() then hangs the site's
 * camera layer on the map and derives the fallback rectangle from the lobby's location. setup()
 * can be called again after a location change, because it remembers the last fitted point and
 * skips an equal one.
 */
#include "app/session/session_sidebar_map_view.h"

#include "app/platform/app_services.h"
#include "app/session/site_session_data.h"
#include "app/session/ui_map_location_drag_drop_data.h"
#include "foundation/map/web_mercator.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"

namespace app {

namespace {

constexpr float MINIMUM_EXTENT_SCALE = 0.6f;

}  // namespace

SessionSidebarMapView::SessionSidebarMapView(AppServices* services)
    : UIView(UIPoint{0.0f, 50.0f}, UISize{300.0f, 250.0f}), services_(services) {
  setDebugName("sidebarmap0-1#SessionSidebarMapView");
  map_ = std::make_shared<UIMapView>(services->tileRenderer, services->tileDataProvider, UIPoint{0.0f, 0.0f},
                                     *getSize());
  map_->setAutoresizingMask(AR_LeftFixed | AR_RightFixed | AR_TopFixed | AR_BottomFixed);
  map_->setInteractionEnabled(false);
  map_->setAutoFitToLayers(true);
  map_->setNoForcedUpdateWhenLimited(true);
  map_->scaleMinimumExtent(MINIMUM_EXTENT_SCALE);
  addSubview(map_);
  auto drag = std::make_shared<UIDragGestureRecognizer>(
      [this](UIEventRecognizer* recognizer, const UIInputEvent* form) { beginDrag(recognizer, form); });
  drag->setDirections(UIDragGestureRecognizer::DD_Right);
  addGestureRecognizer(drag);
}

SessionSidebarMapView::~SessionSidebarMapView() {
  // The drag handler captures this, so the recognizers are removed before the members it uses go
  // away.
  removeAllGestureRecognizers();
  // The layer is fetched from the site data again here, so that object must still exist when the
  // view is destroyed.
  if (layerSite_) map_->removeLayer(layerSite_->cameraLayer());
}

void SessionSidebarMapView::setup(SiteSessionData* siteData) {
  // The flag makes this a one-time step: a later call only refits the rectangle.
  if (!layerAttached_) {
    map_->addLayer(siteData->cameraLayer());
    layerSite_ = siteData;
    layerAttached_ = 1;
  }
  const lby::Lobby* lobby = siteData->lobby();
  if (!lobby || !lobby->getInfo().hasValidLocation()) {
    // Forgotten, so that the place is fitted again when the site gets it back.
    sitePoint_ = {NO_POINT, NO_POINT, 0};
    map_->setFallbackRect({{0.0, 0.0, 0}, {1.0, 1.0, 0}});
    return;
  }
  const lby::LobbyInfo& info = lobby->getInfo();
  // The location's range takes in the poles, which the projection holds at the map's edge.
  const map::MercatorPoint projected = map::geoToMapPoint(info.latitude, info.longitude);
  const SitePoint point{projected.x, projected.y, 0};
  // Exact comparison is enough, since an unchanged location projects to the same doubles. The
  // initial NO_POINT matches no projected place, so the first valid location is fitted.
  if (point.x == sitePoint_.x && point.y == sitePoint_.y && point.level == sitePoint_.level) return;
  sitePoint_ = point;
  // Both corners start on the site's point, so the whole extent comes from the inflation.
  UIMapViewMapRect rect{{point.x, point.y, 0}, {point.x, point.y, 0}};
  UIMapView::inflateMapRect(&rect, SITE_INFLATION);
  map_->setFallbackRect(rect);
}

void SessionSidebarMapView::visibleRect(SidebarMapRect* out) const {
  const UIMapViewRectF64& shown = map_->getVisibleRect();
  *out = {shown.top, shown.left, shown.bottom, shown.right};
}

void SessionSidebarMapView::beginDrag(UIEventRecognizer* recognizer, const UIInputEvent* form) {
  IUIViewManager* manager = UIViewManager::instance();
  if (!dragEnabled_ || !manager) return;
  auto data = std::make_shared<UIDragAndDropData>();
  data->sourceView = shared_from_this();
  data->grabPoint = recognizer->location;
  auto location = std::make_shared<UIMapLocationDragDropData>();
  location->rect = map_->getVisibleRect();
  data->payload = location;
  manager->beginDragAndDrop(data, form);
}

}  // namespace app
