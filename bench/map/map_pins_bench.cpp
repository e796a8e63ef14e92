// A frame of a site map: 1,000 pins over a city on a 1024 x 600 map view, zooming through 60
// rectangles. Ours runs the pin layer's update (view positions through the map view, grouping at
// 40 px) and draw; the baseline maps the same points with the affine transform of each rectangle
// and groups them by the same greedy seed rule in a flat loop, with the same draw calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/map/tile_data_provider.h"
#include "foundation/utils/format_wide.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/offline_tile_provider.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/map/map_pin_layer.h"
#include "ui/mapview_rhi.h"

namespace {

constexpr int PINS = 1000;
constexpr int FRAMES = 60;
constexpr float RADIUS = 40.0f;
constexpr float W = 1024.0f;
constexpr float H = 600.0f;
constexpr double CITY_X = 0.5213;
constexpr double CITY_Y = 0.3391;
const UIColor PIN_COLOR{0.2f, 0.5f, 0.9f, 1.0f};
// Corner offsets from a pin's view position: a 12 x 12 square centred on the pin in x and reaching
// from y - 12 to y, so the pin's point lies on one edge.
const UIPoint BADGE[4] = {{-6, -12}, {6, -12}, {6, 0}, {-6, 0}};

// The kit's offline tile provider and contexts.
struct World {
  // The fixed seed gives the same points on every run, and both benchmarks read them from here, so
  // they group identical input.
  World() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    std::mt19937 random(7);
    std::normal_distribution<double> spread(0.0, 0.0008);
    for (int i = 0; i < PINS; ++i) points.push_back({CITY_X + spread(random), CITY_Y + spread(random)});
    // From a visible width of 0.01 of the world down to 0.0002, about the city.
    for (int f = 0; f < FRAMES; ++f) {
      // The visible width shrinks by a constant factor, 0.02 to the power 1/59 or about 0.936 a
      // frame: f = 0 gives 0.01 and f = 59 gives 0.0002.
      const double visible = 0.01 * std::pow(0.02, f / double(FRAMES - 1));
      // Rectangles are in units of the view's width, so w is the width of the whole world on that
      // scale: 100 in the first frame, 5,000 in the last.
      const double w = 1.0 / visible;
      const double left = 0.5 - CITY_X * w;
      // y is in view widths too, which puts the middle of the view at 300 / 1024 = 0.293 rather
      // than 0.5.
      const double top = H / W / 2 - CITY_Y * w;
      rects.push_back({left, top, left + w, top + w});
    }
  }
  uitest::OfflineTileProvider tiles{"benchclient0001"};
  // Initialised from tiles, so it must stay declared after it.
  map::TileDataProvider* provider = tiles.provider;
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::vector<UIMapViewPoint> points;
  std::vector<UIMapViewRectF64> rects;
};

World& world() {
  static World* w = new World();
  return *w;
}

// The derived layer of a site map: view pins from the map view, groups at 40 px, a badge per
// single pin and the group counts.
class CityLayer : public UIMapPinLayer {
 public:
  CityLayer() : UIMapPinLayer(utils::defaultHeap(), PINS) {
    for (const UIMapViewPoint& p : world().points) {
      UIMapPin pin{};
      pin.x = p.x;
      pin.y = p.y;
      appendPin(pin);
    }
  }
  // View positions change with each rectangle, so the view pins are dropped and rebuilt from the
  // stored pins here, and draw relies on the result.
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoom) override {
    UIMapPinLayer::update(view, visible, viewport, zoom);
    clearViewPins();
    const UIMapPin* pins = getPins();
    for (uint64_t i = 0; i < getPinCount(); ++i) {
      UIMapViewPin v{};
      const UIMapViewPoint p{pins[i].x, pins[i].y, 0};
      view->mapPointToView(&v.viewPosition, &p);
      v.x = p.x;
      v.y = p.y;
      // The id is the pin's index in 16 signed bits, which holds PINS = 1000 but nothing above
      // 32767.
      v.pinId = static_cast<int16_t>(i);
      appendViewPin(v);
    }
    // Grouping compares pins with one another, so it has to wait until the last one is appended.
    groupViewPins(RADIUS);
  }
  void draw(UIMapView*, UIDrawContext* ctx, const UIMapViewRectF64*) override {
    UIPoint badge[4];
    const UIMapViewPin* pins = getViewPins();
    for (uint64_t i = 0; i < getViewPinCount(); ++i) {
      if (pins[i].grouped) continue;
      for (int k = 0; k < 4; ++k) badge[k] = {pins[i].viewPosition.x + BADGE[k].x, pins[i].viewPosition.y + BADGE[k].y};
      drawPinBadges(ctx, &PIN_COLOR, badge, 4);
    }
    drawGroupCounts(ctx, RADIUS, RADIUS);
  }
};

void BM_MapPins_Ours(benchmark::State& state) {
  World& w = world();
  uitest::RecordingDrawContext ctx(&w.text, &w.graphics);
  UIMapView view(nullptr, w.provider, UIPoint{0, 0}, UISize{W, H});
  view.updateLayout(false);
  CityLayer layer;
  view.addLayer(&layer);
  const UIRect viewport{0, 0, W, H};
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Moving the map and emptying the recorded calls stay outside the timing; after 60 iterations
    // the zoom starts again at the first rectangle.
    view.setMapBounds(&w.rects[frame++ % FRAMES]);
    view.updateVisibleRect();
    ctx.clear();
    state.ResumeTiming();
    layer.update(&view, &view.getVisibleRect(), &viewport, view.getZoomLevel());
    layer.draw(&view, &ctx, &view.getVisibleRect());
    benchmark::DoNotOptimize(ctx.calls().data());
  }
  state.SetItemsProcessed(state.iterations());
  // This is the group count of the last rectangle run, so it depends on where in the zoom the
  // iterations ended.
  state.counters["groups"] = static_cast<double>(layer.getGroupCount());
  layer.clearGroups();
  // The layer is declared after the view and so is destroyed first; it is taken off while both
  // still exist.
  view.removeLayer(&layer);
}
BENCHMARK(BM_MapPins_Ours);

void BM_MapPins_Baseline(benchmark::State& state) {
  World& w = world();
  uitest::RecordingDrawContext ctx(&w.text, &w.graphics);
  struct Pin {
    float x, y;
    bool grouped;
  };
  struct Group {
    float cx, cy;
    int count;
  };
  std::vector<Pin> pins(PINS);
  std::vector<Group> groups;
  std::map<int, UINativeTextLayout*> counts;  // laid out once per count
  UITextLayoutParams params;
  params.horizontalAlignment = 2;
  params.verticalAlignment = 2;
  // The text is drawn from RADIUS left of and above the group's centre, so this box is centred
  // there only while kDefaultHitRadius equals RADIUS.
  params.maxWidth = params.maxHeight = 2 * UIMapPinLayer::kDefaultHitRadius;
  UITextFormat* format = w.text.getTextFormat(4, 0.0f);
  const float r2 = RADIUS * RADIUS;
  // Only for its badge drawing, so that both draw the same calls.
  struct Painter : UIMapPinLayer {
    Painter() : UIMapPinLayer(utils::defaultHeap(), 0) {}
    void draw(UIMapView*, UIDrawContext*, const UIMapViewRectF64*) override {}
  } colours;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const UIMapViewRectF64& r = w.rects[frame++ % FRAMES];
    ctx.clear();
    state.ResumeTiming();
    const double scale = (r.right - r.left) * W;
    const UIMapViewTransform t{W * r.left, W * r.top, scale, scale};
    // Computed in double before narrowing: in the last frame the x offset is about -2,668,544,
    // where a float resolves only 0.25 pixel.
    for (int i = 0; i < PINS; ++i) {
      pins[i] = {static_cast<float>(t.offsetX + t.scaleX * w.points[i].x),
                 static_cast<float>(t.offsetY + t.scaleY * w.points[i].y), false};
    }
    groups.clear();
    // Pins become seeds in index order. Looking only at later pins is enough, because an earlier
    // pin left single has already been compared with this one and found too far away.
    for (int i = 0; i < PINS; ++i) {
      if (pins[i].grouped) continue;
      float minX = pins[i].x, maxX = minX, minY = pins[i].y, maxY = minY;
      int members = 1;
      for (int j = i + 1; j < PINS; ++j) {
        if (pins[j].grouped) continue;
        const float dx = pins[j].x - pins[i].x, dy = pins[j].y - pins[i].y;
        // Distance is measured to the seed, not between members, and exactly 40 stays out: dx =
        // 24, dy = 32 gives 1600, which is not below r2.
        if (dx * dx + dy * dy >= r2) continue;
        pins[j].grouped = true;
        minX = std::min(minX, pins[j].x), maxX = std::max(maxX, pins[j].x);
        minY = std::min(minY, pins[j].y), maxY = std::max(maxY, pins[j].y);
        ++members;
      }
      if (members < 2) continue;
      pins[i].grouped = true;
      // The centre is that of the members' bounding box, not their mean: x values 0, 10 and 30
      // give 15.
      groups.push_back({(minX + maxX) / 2, (minY + maxY) / 2, members});
    }
    UIPoint badge[4];
    for (const Pin& p : pins) {
      if (p.grouped) continue;
      for (int k = 0; k < 4; ++k) badge[k] = {p.x + BADGE[k].x, p.y + BADGE[k].y};
      colours.drawPinBadges(&ctx, &PIN_COLOR, badge, 4);
    }
    for (const Group& g : groups) {
      // A count not met before gets a null entry here, which the reference then fills; later
      // frames reuse the layout.
      UINativeTextLayout*& layout = counts[g.count];
      if (!layout) {
        char16_t digits[8];
        const int n = utils::snwprintf(digits, 8, u"%d", g.count);
        layout = w.text.createTextLayout(digits, static_cast<uint32_t>(n), format, &params);
      }
      ctx.drawTextLayout(layout, {g.cx - RADIUS, g.cy - RADIUS}, {1, 1, 1, 1});
    }
    benchmark::DoNotOptimize(ctx.calls().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["groups"] = static_cast<double>(groups.size());
  for (auto& entry : counts) w.text.releaseTextLayout(entry.second);
}
BENCHMARK(BM_MapPins_Baseline);

}  // namespace

BENCHMARK_MAIN();
