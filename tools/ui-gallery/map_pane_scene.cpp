/*
 * Shows a map pane with camera pins and moving tracked objects over tiles from a local tile stack.
 * Positions are given as metres from a fixed centre and converted to the map's unit square, where
 * x grows east and y grows south. Pins go through the pin model to the camera layer, while object
 * reports go straight to the data layer. Construction only wires the members; start() does the
 * work that can fail, and the run loop then keeps tiles and trails moving. The destructor undoes
 * this in a fixed order, since map, layers and tile stack refer to each other.
 */
#include "map_pane_scene.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/ui_map_camera_layer.h"
#include "foundation/platform/counter.h"
#include "foundation/utils/heap.h"
#include "gallery_tile_stack.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/mapview_rhi.h"

namespace {

constexpr double kLatitude = 52.5200;
constexpr double kLongitude = 13.4050;
constexpr float kWidth = 1024.0f;
constexpr float kHeight = 600.0f;
constexpr float kHeader = 44.0f;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Web Mercator from degrees to the unit square: longitude 13.405 gives 193.405 / 360, about
// 0.5372, and the equator gives y 0.5. Latitudes beyond about 85.05 degrees fall outside 0 to 1,
// and the poles have no finite value.
UIMapViewPoint mercator(double latitude, double longitude) {
  const double phi = latitude * std::numbers::pi / 180.0;
  return {(longitude + 180.0) / 360.0, (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0, 0};
}

// Pins as the simulated site's cameras give them: offsets in metres east and north.
struct Camera {
  double east, north;
  float azimuthDeg;
  uint32_t shape;
};
constexpr Camera kCameras[] = {
    {-120, 40, 30, 0},  {-95, 30, 120, 0}, {-105, 55, 250, 0}, {60, -30, 200, 0},  {150, 80, 315, 2},
    {20, 120, 0, 4},    {-40, -90, 90, 0}, {210, -60, 160, 0}, {-200, -20, 45, 2}, {100, 10, 270, 0},
};

class MapPaneScene : public UIView, public IUIRunLoopItem {
 public:
  MapPaneScene()
      : UIView({0, 0}, {kWidth, kHeight}),
        model_(nullptr, &storage_),
        cameraLayer_(utils::defaultHeap(), &model_, true),
        dataLayer_(nullptr) {}
  ~MapPaneScene() override {
    // Comes first, so no update can reach a scene that is being taken apart. This and the map
    // check also cover a start() that stopped early.
    if (runLoop_) runLoop_->removeItem(this);
    if (map_) {
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      map_->onEvent(&gone);
      // The layers are members and outlive this block, but the map must drop its pointers to them
      // before it goes. The tile stack stops only after that, as the map draws through its
      // renderer and provider.
      model_.unregisterLayer(&cameraLayer_);
      map_->removeLayer(&dataLayer_);
      map_->removeLayer(&cameraLayer_);
      map_->removeFromParent(true);
      map_.reset();
    }
    // Done while the graphics context is still set; it is cleared last.
    cameraLayer_.releasePinAtlas();
    cameraLayer_.clearGroups();
    tiles_.stop();
    setGraphicsContext(nullptr);
  }

  // Builds the header first, then tiles, map, pins and objects. Returns false when the tile stack
  // can't start or open its tiles, which leaves a scene with a header and no map.
  bool start() {
    setBackgroundColor(palette(20));
    auto title = std::make_shared<UILabel>(UIPoint{10, 0}, UISize{200, kHeader}, u"Map 1");
    title->setTextColor(palette(39));
    addSubview(title);
    // The two icons sit edge to edge at the right: one spans 946 to 980, the other 980 to 1024.
    for (const auto& [icon, x] : {std::pair{91, kWidth - 44.0f}, std::pair{93, kWidth - 78.0f}}) {
      auto glyph = std::make_shared<UILabel>(UIPoint{x, 0}, UISize{x == kWidth - 44.0f ? 44.0f : 34.0f, kHeader},
                                             iconGlyph(static_cast<EIcon>(icon)));
      glyph->setTextColor(palette(39));
      addSubview(glyph);
    }
    if (!tiles_.start("ui_gallery_mappane_")) return false;
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    if (!tiles_.openTiles("galleryclient02")) return false;
    map_ = std::make_shared<UIMapView>(tiles_.renderer(), tiles_.provider(), UIPoint{1, kHeader},
                                       UISize{kWidth - 2, kHeight - kHeader - 1});
    map_->setBackgroundColor(palette(18));
    addSubview(map_);
    const UIMapViewPoint centre = mercator(kLatitude, kLongitude);
    // One metre in unit-square terms at this latitude, about 4.1e-8. Mercator stretches with
    // latitude, hence the cosine; the value holds only near the centre, which is enough for
    // offsets of a few hundred metres.
    const double metre = 1.0 / (40075016.686 * std::cos(kLatitude * std::numbers::pi / 180.0));
    uint8_t n = 0;
    for (const Camera& c : kCameras) {
      app::CameraPinLocation pin;
      // Ids run from 1 in table order, so the focused id 4 below is the fourth entry; reordering
      // the table changes which pin pulses.
      pin.id.bytes[15] = ++n;
      pin.mapX = centre.x + c.east * metre;
      pin.mapY = centre.y - c.north * metre;
      // Azimuth counts clockwise in degrees, the heading takes radians with the sign turned: 90
      // becomes about -1.571.
      pin.heading = -c.azimuthDeg * std::numbers::pi_v<float> / 180.0f;
      pin.shape = c.shape;
      model_.addPinLocation(pin, false);
    }
    map_->addLayer(&cameraLayer_);
    map_->addLayer(&dataLayer_);
    map_->updateLayout(false);
    // About 600 m across: tile zoom 17, where the close cameras in the west form a group.
    const double visible = 600.0 * metre;
    const double w = 1.0 / visible;
    const float mapHeight = kHeight - kHeader - 1;
    // Places the whole unit square in view terms, with the view's width as 1. At w of about 40,600
    // the centre lands at x 0.5 and at y 555 / 1022 / 2, about 0.27, the middle of the view.
    const UIMapViewRectF64 rect{0.5 - centre.x * w, mapHeight / (kWidth - 2) / 2.0 - centre.y * w,
                                0.5 - centre.x * w + w, mapHeight / (kWidth - 2) / 2.0 - centre.y * w + w};
    map_->setViewRect(&rect, false, nullptr);
    // Camera 4 is being configured: the others turn grey; its pin pulses.
    sys::UUID focused{};
    focused.bytes[15] = 4;
    model_.setFocusedPin(focused);
    model_.focusPin(focused, nullptr);
    // Two streams of tracked objects walking along the street, with their trails.
    for (uint32_t frame = 1; frame <= 40; ++frame) {
      app::TrackedObjectReport reports[3];
      for (uint32_t i = 0; i < 3; ++i) {
        // Over the 40 frames, 2 seconds in steps of 0.05, the first object goes from 56 m west to
        // 100 m east of the centre.
        const double east = -60.0 + frame * 4.0 + i * 25.0;
        const double north = -45.0 + i * 18.0 + frame * 0.8;
        const double x = centre.x + east * metre;
        const double y = centre.y - north * metre;
        reports[i].objectId = i + 1;
        // Reports carry radians, so this inverts the projection: x 0.5 gives longitude 0 and y 0.5
        // gives latitude 0.
        reports[i].longitude = (x - 0.5) * 2.0 * std::numbers::pi;
        reports[i].latitude = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y)));
      }
      dataLayer_.onStreamMetadata(1, frame, reports, 3);
      dataLayer_.advance(0.05f);
    }
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
    // Pumps tiles before returning, because a PNG run draws only two frames and gives the run loop
    // little chance to do it.
    tiles_.pumpFor(2500, map_.get());
    return true;
  }

  // Called by the run loop with milliseconds; the data layer takes seconds, so 16 becomes 0.016.
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t) override {
    tiles_.pumpOnce(map_.get());
    dataLayer_.advance(static_cast<float>(elapsedMs) / 1000.0f);
    return 0;
  }

 private:
  // Declaration order matters: the model takes a pointer to the storage and the camera layer one
  // to the model, so each must be built after, and destroyed before, what it points to.
  GalleryTileStack tiles_;
  app::CameraPinStorage storage_;
  app::CameraPinModel model_;
  app::UIMapCameraLayer cameraLayer_;
  app::SessionMapDataLayer dataLayer_;
  std::shared_ptr<UIMapView> map_;
  UIRunLoop* runLoop_ = nullptr;
};

}  // namespace

// Returns the view even when start() fails, so the caller always gets a root and the failure shows
// only on stderr.
std::shared_ptr<UIView> makeMapPaneScene() {
  auto root = std::make_shared<MapPaneScene>();
  if (!root->start()) std::fprintf(stderr, "ui-gallery: the map pane scene's tile proxy did not start\n");
  return root;
}
