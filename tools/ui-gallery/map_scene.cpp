/*
 * Builds a view with a map of simulated pins over a local tile source and keeps it fed from the
 * main loop. start() brings up the tiles, then the map on their renderer and provider, then the
 * label, and joins the run loop once the map exists; each pass then pumps the tiles through the
 * map. The pin layer keeps fixed map positions and turns them into view positions and groups in
 * update(), which draw() reads. Teardown detaches the map before the layer, the tiles and the
 * graphics context it works with.
 */
#include "map_scene.h"

#include <cstdio>
#include <random>

#include "foundation/utils/heap.h"
#include "gallery_tile_stack.h"
#include "ui/button.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/map/map_pin_layer.h"
#include "ui/map/mappinlabel.h"
#include "ui/mapview_rhi.h"

namespace {

constexpr double CITY_X = 0.5213;
constexpr double CITY_Y = 0.3391;
constexpr int PINS = 300;
constexpr float GROUP_RADIUS = 40.0f;
const UIColor PIN_COLOR{0.85f, 0.25f, 0.2f, 1.0f};
const UIColor GROUP_COLOR{0.2f, 0.45f, 0.8f, 1.0f};

// Pins as balloons, groups as circles with their count.
class SitePinLayer : public UIMapPinLayer {
 public:
  SitePinLayer() : UIMapPinLayer(utils::defaultHeap(), PINS) {
    // The fixed seed repeats the same pins from run to run with one standard library. start()
    // shows 0.004 of the map across 1024 units, so one deviation is 0.0006 / 0.004 * 1024, about
    // 154 units on screen.
    std::mt19937 random(11);
    std::normal_distribution<double> spread(0.0, 0.0006);
    for (int i = 0; i < PINS; ++i) {
      UIMapPin pin{};
      pin.x = CITY_X + spread(random);
      pin.y = CITY_Y + spread(random);
      appendPin(pin);
    }
    setHitRadius(14.0f);
  }
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoom) override {
    UIMapPinLayer::update(view, visible, viewport, zoom);
    // View positions hold for one view rectangle, so they are dropped and projected again here.
    // pinId is the index into getPins() and has to fit an int16_t, which limits how far PINS can
    // grow.
    clearViewPins();
    for (uint64_t i = 0; i < getPinCount(); ++i) {
      UIMapViewPin v{};
      const UIMapViewPoint p{getPins()[i].x, getPins()[i].y, 0};
      view->mapPointToView(&v.viewPosition, &p);
      v.x = p.x;
      v.y = p.y;
      v.pinId = static_cast<int16_t>(i);
      appendViewPin(v);
    }
    // Runs after the loop so that it sees all the projected pins; draw() relies on the grouped
    // flags and the groups.
    groupViewPins(GROUP_RADIUS);
  }
  void draw(UIMapView*, UIDrawContext* ctx, const UIMapViewRectF64*) override {
    const UIMapViewPin* pins = getViewPins();
    for (uint64_t i = 0; i < getViewPinCount(); ++i) {
      if (pins[i].grouped) continue;
      const UIPoint at = pins[i].viewPosition;
      // The tip is the pin's own position: a pin at (100, 100) has its top edge from (93, 78) to
      // (107, 78).
      UIPoint balloon[5] = {{at.x, at.y}, {at.x - 7, at.y - 12}, {at.x - 7, at.y - 22}, {at.x + 7, at.y - 22},
                            {at.x + 7, at.y - 12}};
      drawPinBadges(ctx, &PIN_COLOR, balloon, 5);
    }
    // The circles take their radius from the hit radius, so setHitRadius(14) also makes them 28
    // across. The counts are drawn after them to lie on top.
    const float r = getHitRadius();
    for (uint64_t i = 0; i < getGroupCount(); ++i) {
      const UIPoint c = getGroups()[i].centre;
      ctx->fillEllipse({c.x - r, c.y - r, c.x + r, c.y + r}, GROUP_COLOR, 0.0f);
    }
    drawGroupCounts(ctx, r, r);
  }
};

class MapSceneRoot : public UIView, public IUIRunLoopItem {
 public:
  MapSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) {}
  ~MapSceneRoot() override {
    // Leaving the run loop comes first, so that no pass pumps tiles through a map being taken
    // down. runLoop_ and map_ are still null when start() gave up early.
    if (runLoop_) runLoop_->removeItem(this);
    if (map_) {
      // The window goes: the map gives its renderer view back before the renderer ends.
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      map_->onEvent(&gone);
      map_->removeLayer(&layer_);
      map_->removeFromParent(true);
      map_.reset();
    }
    label_.reset();
    layer_.clearGroups();
    tiles_.stop();
    setGraphicsContext(nullptr);
  }

  bool start() {
    if (!tiles_.start("ui_gallery_map_")) return false;
    // Logos are decoded through the process-wide graphics context.
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    // The provider's first answers, then the map over them.
    if (!tiles_.openTiles("galleryclient01")) return false;
    map_ = std::make_shared<UIMapView>(tiles_.renderer(), tiles_.provider(), UIPoint{0.0f, 0.0f},
                                       UISize{1024.0f, 600.0f});
    addSubview(map_);
    map_->addLayer(&layer_);
    map_->updateLayout(false);
    // The rectangle places the whole map, measured in view widths. Showing 0.004 of it makes it 1
    // / 0.004 = 250 wide, and a left edge of 0.5 - 0.5213 * 250 = -129.825 brings the city to 0.5,
    // the middle. The vertical middle is 600 / 1024 / 2 = 0.293, since heights are measured in
    // widths too.
    const double visible = 0.004;
    const double w = 1.0 / visible;
    const UIMapViewRectF64 city{0.5 - CITY_X * w, 600.0 / 1024.0 / 2.0 - CITY_Y * w, 0.5 - CITY_X * w + w,
                                600.0 / 1024.0 / 2.0 - CITY_Y * w + w};
    map_->setViewRect(&city, false, nullptr);
    // The info button shows where it is; the attribution stays where the provider puts it.
    map_->getInfoButton()->setHidden(false);
    const UIPoint origin{600.0f, 150.0f};
    const UISize size{220.0f, 190.0f};
    label_ = std::make_shared<UIMapPinLabel>(&origin, &size, 18.0f, true);
    label_->setTitle(u"Harbour gate");
    label_->setDetail(u"\u25CF");
    label_->setSubtitle(u"4 cameras, 1 recorder");
    map_->addSubview(label_);
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
    tiles_.pumpFor(2500, map_.get());
    return true;
  }

  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    tiles_.pumpOnce(map_.get());
    return 0;
  }

 private:
  GalleryTileStack tiles_;
  SitePinLayer layer_;
  std::shared_ptr<UIMapView> map_;
  std::shared_ptr<UIMapPinLabel> label_;
  UIRunLoop* runLoop_ = nullptr;
};

}  // namespace

// After a failed start the caller still gets a root, without a map, rather than null.
std::shared_ptr<UIView> makeMapScene() {
  auto root = std::make_shared<MapSceneRoot>();
  if (!root->start()) std::fprintf(stderr, "ui-gallery: the map scene's tile proxy did not start\n");
  return root;
}
