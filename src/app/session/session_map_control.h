#pragma once

#include <cstdint>
#include <memory>

#include "app/session/ui_map_camera_layer.h"
#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"
#include "ui/map/map_view_geometry.h"

class UIButton;
class UILabel;
class UIMapView;

namespace app {

struct AppServices;
struct CameraPinLocation;
class CameraPinModel;
class SiteSessionData;

// A map pane of the session: a header with its title, show-all and close buttons over a tile
// map with its own camera layer and the session's tracked objects. A tap on a camera asks for it;
// a camera dragged out of the map is dropped like one from the device tree. Closed (and its layer
// unregistered) before it is destroyed. Main thread only; made with std::make_shared.
class SessionMapControl : public UIView {
 public:
  static constexpr uint64_t kMaxNumber = 64;
  static constexpr float kHeaderHeight = 44.0f;

  utils::Callback<void(const CameraPinLocation& location)> onCameraTapped;
  utils::Callback<void(SessionMapControl& control)> onClose;

  // number: the pane's ordinal in the session, from 0, below 64.
  SessionMapControl(AppServices* services, SiteSessionData* siteData, const UIPoint& origin, const UISize& size,
                    uint64_t number);
  ~SessionMapControl() override;

  void layoutSubviews(const UILayoutChange& change) override;

  // onClose, then the layer leaves the pin model, then (with removeView) the pane its parent.
  void close(bool removeView);
  void fitMapBoundsToCameras();
  void getMapBounds(UIMapViewRectF64* out) const;
  void setMapBounds(const UIMapViewRectF64& rect);
  UIMapCameraLayer* cameraLayer() { return &cameraLayer_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  void setNumber(uint64_t number);

  const std::shared_ptr<UIMapView>& mapView() const { return mapView_; }
  const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
  const std::shared_ptr<UIButton>& showAllButton() const { return showAllButton_; }
  bool isFitted() const { return fitted_ != 0; }

 private:
  void startCameraDrag(UIEventRecognizer* recognizer, const UIInputEvent* event, const CameraPinLocation& location,
                       const PinAtlasRef& atlas);
  void showArea();

  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIMapView> mapView_;
  UIMapCameraLayer cameraLayer_;
  CameraPinModel* pinModel_;
  uint8_t fitted_ = 0;
  uint8_t laidOut_ = 0;
  // The area given to setMapBounds, kept while the map still shows it as it was fitted to the
  // map view's size then: a pane made at one size and placed at another (a favorite, the last
  // session) fits it again, until the map is moved or zoomed.
  uint8_t hasArea_ = 0;
  UIMapViewRectF64 area_{};
  UIMapViewRectF64 areaShown_{};
  UISize areaSize_{};
  SiteSessionData* siteData_;
  AppServices* services_;
  std::shared_ptr<UIButton> closeButton_;
  std::shared_ptr<UIButton> showAllButton_;
};

}  // namespace app
