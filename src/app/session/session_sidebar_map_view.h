#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/view/ui_view.h"

class UIEventRecognizer;
class UIMapView;
struct UIInputEvent;

namespace app {

struct AppServices;
class SiteSessionData;

// The map area of a sidebar tap, in normalized map coordinates.
struct SidebarMapRect {
  double top;
  double left;
  double bottom;
  double right;
};

// The sidebar's map of the site's cameras: the session's camera pin layer over a map that the
// user cannot pan or zoom, fitted to the pins or, without any, to the site's location (the whole
// world for a site without one). A rightward drag takes the shown area out as a map location.
// Main thread only; made with std::make_shared (the drag names the view as its source).
class SessionSidebarMapView : public UIView {
 public:
  static constexpr double NO_POINT = 1.7976931348623157e308;
  static constexpr float SITE_INFLATION = 0.4f;

  explicit SessionSidebarMapView(AppServices* services);
  ~SessionSidebarMapView() override;

  // Attaches the site's camera layer (once) and fits the map to the site's location.
  void setup(SiteSessionData* siteData);
  void setDragEnabled(bool enabled) { dragEnabled_ = enabled ? 1 : 0; }
  bool isDragEnabled() const { return dragEnabled_ != 0; }
  void visibleRect(SidebarMapRect* out) const;
  const std::shared_ptr<UIMapView>& mapView() const { return map_; }

 private:
  struct SitePoint {
    double x;
    double y;
    uint32_t level;
  };

  void beginDrag(UIEventRecognizer* recognizer, const UIInputEvent* form);

  std::shared_ptr<UIMapView> map_;
  SitePoint sitePoint_{NO_POINT, NO_POINT, 0};
  uint8_t layerAttached_ = 0;
  uint8_t dragEnabled_ = 1;
  AppServices* services_;
  SiteSessionData* layerSite_ = nullptr;  // the site whose camera layer the map carries
};

}  // namespace app
