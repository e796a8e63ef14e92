// A frame of the start screen's site map: the full 512 sites over a region on the 774 x 480 map
// page, zooming through 60 rectangles. Ours runs the site pin layer's update (projection through
// the map view, the visible area, grouping at 50 px, the singles) and its draw from the pin atlas;
// the baseline maps the same points with the affine transform of each rectangle, keeps those in
// the same area, groups them by the same greedy seed rule in a flat loop and makes the same draw
// calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/siteselection/mapview/map_site_layer.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/utils/format_wide.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/offline_tile_provider.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/mapview_rhi.h"

namespace {

constexpr int SITES = app::UIMapSiteLayer::kCapacity;
constexpr int FRAMES = 60;
constexpr float W = 774.0f;
constexpr float H = 480.0f;
constexpr double REGION_X = 0.5213;
constexpr double REGION_Y = 0.3391;
// Taken from the layer's own constants, as is RADIUS, so the baseline follows when the layer's pin
// size or grouping distance changes.
constexpr float HALF = app::UIMapSiteLayer::kPinImageSize / 2.0f;
constexpr float RADIUS = app::UIMapSiteLayer::kGroupDistance;

// The kit's offline tile provider and contexts.
struct World {
  World() {
    // The fakes point at sibling members, so a World must stay at one address; world() keeps it on
    // the heap for that.
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    // The fixed seed gives both benchmarks the same sites on every run with the same standard
    // library.
    std::mt19937 random(5);
    // A deviation of 0.004 of the world is about 62 px in the first rectangle and about 3100 px in
    // the last, so the cycle runs from crowded groups to a few scattered sites.
    std::normal_distribution<double> spread(0.0, 0.004);
    std::uniform_int_distribution<int> colour(0, 6);
    for (int i = 0; i < SITES; ++i) {
      app::MapSiteRecord site{};
      site.lobbyIndex = static_cast<uint64_t>(i);
      site.colorIndex = colour(random);
      site.mapX = REGION_X + spread(random);
      site.mapY = REGION_Y + spread(random);
      sites.push_back(site);
    }
    // From a visible width of 0.05 of the world down to 0.001, about the region.
    for (int f = 0; f < FRAMES; ++f) {
      const double visible = 0.05 * std::pow(0.02, f / double(FRAMES - 1));
      const double w = 1.0 / visible;
      // Rectangles are in page widths on both axes, so the region lands mid-page at every zoom. In
      // frame 0, w is 20 and left is -9.926; the region's x becomes (-9.926 + 0.5213 * 20) * 774 =
      // 387, half of W.
      const double left = 0.5 - REGION_X * w;
      const double top = H / W / 2 - REGION_Y * w;
      rects.push_back({left, top, left + w, top + w});
    }
  }
  uitest::OfflineTileProvider tiles{"benchclient0002"};
  // Has to stay below tiles, since members are initialised in declaration order and this reads one
  // of its fields.
  map::TileDataProvider* provider = tiles.provider;
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::vector<app::MapSiteRecord> sites;
  std::vector<UIMapViewRectF64> rects;
};

World& world() {
  // Built on first use and never deleted, so both benchmarks share it and no destructor runs at
  // exit.
  static World* w = new World();
  return *w;
}

void BM_SitePins_Ours(benchmark::State& state) {
  World& w = world();
  uitest::RecordingDrawContext ctx(&w.text, &w.graphics);
  auto view = std::make_shared<UIMapView>(nullptr, w.provider, UIPoint{0, 0}, UISize{W, H});
  view->updateLayout(false);
  {
    app::UIMapSiteLayer layer(utils::defaultHeap(), nullptr);
    view->addLayer(&layer);
    layer.beginPinUpdates();
    for (const app::MapSiteRecord& site : w.sites) layer.addSite(site);
    layer.endPinUpdates();
    const UIRect viewport{0, 0, W, H};
    int frame = 0;
    for (auto _ : state) {
      // Moving the map and emptying the recorder stay outside the measured time; the baseline
      // pauses likewise. The bounds are set before the visible rectangle is refreshed, because
      // update and draw both take that rectangle.
      state.PauseTiming();
      view->setMapBounds(&w.rects[frame++ % FRAMES]);
      view->updateVisibleRect();
      ctx.clear();
      state.ResumeTiming();
      layer.update(view.get(), &view->getVisibleRect(), &viewport, view->getZoomLevel());
      layer.draw(view.get(), &ctx, &view->getVisibleRect());
      benchmark::DoNotOptimize(ctx.calls().data());
    }
    state.SetItemsProcessed(state.iterations());
    // Both counters describe only the last frame run: after 100 iterations that is rectangle 39 of
    // the cycle.
    state.counters["groups"] = static_cast<double>(layer.getGroupCount());
    state.counters["singles"] = static_cast<double>(layer.getSingleCount());
    // The layer lives on this block's stack while the view outlives it, so it is detached before
    // the block ends.
    view->removeLayer(&layer);
  }
}
BENCHMARK(BM_SitePins_Ours);

void BM_SitePins_Baseline(benchmark::State& state) {
  World& w = world();
  uitest::RecordingDrawContext ctx(&w.text, &w.graphics);
  struct Pin {
    float x, y;
    bool grouped;
    int64_t colour;
  };
  struct Group {
    float cx, cy;
    int count;
  };
  std::vector<Pin> pins;
  // Room for every site up front; clear() keeps the capacity, so filling pins allocates nothing in
  // the timed part.
  pins.reserve(SITES);
  std::vector<Group> groups;
  std::map<int, UINativeTextLayout*> counts;  // laid out once per count
  UITextLayoutParams params;
  params.horizontalAlignment = 2;
  params.verticalAlignment = 2;
  params.maxWidth = params.maxHeight = 2 * app::UIMapSiteLayer::kHitRadius;
  UITextFormat* format = w.text.getTextFormat(4, 0.0f);
  UINativeRenderTarget* atlas = ctx.createBitmapRenderTarget({748.0f, 50.0f});
  const float r2 = RADIUS * RADIUS;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const UIMapViewRectF64& r = w.rects[frame++ % FRAMES];
    ctx.clear();
    state.ResumeTiming();
    // One scale serves both axes because the rectangles are square.
    const double scale = (r.right - r.left) * W;
    const UIMapViewTransform t{W * r.left, W * r.top, scale, scale};
    pins.clear();
    for (const app::MapSiteRecord& site : w.sites) {
      const float x = static_cast<float>(t.offsetX + t.scaleX * site.mapX);
      const float y = static_cast<float>(t.offsetY + t.scaleY * site.mapY);
      // The margin lets sites just off the page still join a group and shift its centre.
      if (x < -150.0f || x > W + 150.0f || y < -100.0f || y > H + 150.0f) continue;
      pins.push_back({x, y, false, site.colorIndex});
    }
    groups.clear();
    // Site order decides the result, as distance is measured from the seed alone. With pins at x =
    // 0, 40 and 80 on one row, the seed at 0 takes 40 and leaves 80 single; had 40 come first, it
    // would have taken both.
    for (size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].grouped) continue;
      float minX = pins[i].x, maxX = minX, minY = pins[i].y, maxY = minY;
      int members = 1;
      // Looking only forward misses nothing: an earlier pin that is still ungrouped has already
      // been a seed and found this one out of reach.
      for (size_t j = i + 1; j < pins.size(); ++j) {
        if (pins[j].grouped) continue;
        const float dx = pins[j].x - pins[i].x, dy = pins[j].y - pins[i].y;
        // Compares squares to avoid a root; a pin exactly RADIUS away stays out.
        if (dx * dx + dy * dy >= r2) continue;
        pins[j].grouped = true;
        minX = std::min(minX, pins[j].x), maxX = std::max(maxX, pins[j].x);
        minY = std::min(minY, pins[j].y), maxY = std::max(maxY, pins[j].y);
        ++members;
      }
      // A lone seed keeps grouped false, which is what gets it drawn as a single below.
      if (members < 2) continue;
      pins[i].grouped = true;
      // The centre is the middle of the members' bounding box, not their mean: x = 0, 10 and 40
      // give 20.
      groups.push_back({(minX + maxX) / 2, (minY + maxY) / 2, members});
    }
    for (const Group& g : groups) {
      const UIRect source{14 * 44.0f, 0, 15 * 44.0f, 50};
      const UIRect destination{g.cx - HALF, g.cy - 25, g.cx + HALF, g.cy + 25};
      ctx.drawBitmap(atlas, &source, &destination, 1.0f, 1, nullptr);
    }
    // A second pass, so every count is drawn after all the group images, in the same order for
    // each frame.
    for (const Group& g : groups) {
      UINativeTextLayout*& layout = counts[g.count];
      if (!layout) {
        // Counts cannot exceed SITES, so three digits and the terminator fit.
        char16_t digits[8];
        const int n = utils::snwprintf(digits, 8, u"%d", g.count);
        layout = w.text.createTextLayout(digits, static_cast<uint32_t>(n), format, &params);
      }
      ctx.drawTextLayout(layout, {g.cx - 22, g.cy - 22}, {1, 1, 1, 1});
    }
    for (const Pin& p : pins) {
      if (p.grouped) continue;
      // Single pins use the even 44 px columns: colour 6 starts at 528, clear of the group image
      // at 616.
      const float left = static_cast<float>(2 * p.colour) * 44.0f;
      const UIRect source{left, 0, left + 44, 44};
      const UIRect destination{p.x - HALF, p.y - HALF, p.x + HALF, p.y + HALF};
      ctx.drawBitmap(atlas, &source, &destination, 1.0f, 1, nullptr);
    }
    benchmark::DoNotOptimize(ctx.calls().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["groups"] = static_cast<double>(groups.size());
  // The cached layouts live across all frames, so they are released only here, after the last draw
  // that uses them.
  for (auto& entry : counts) w.text.releaseTextLayout(entry.second);
  ctx.releaseRenderTarget(atlas);
}
BENCHMARK(BM_SitePins_Baseline);

}  // namespace

BENCHMARK_MAIN();
