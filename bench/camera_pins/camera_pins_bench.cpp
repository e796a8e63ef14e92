// The camera pins of a session map: 512 cameras spread over a city on a 1024 x 600 map that pans
// one pixel per frame, at tile zoom 10 (most pins grouped) and 18 (close pins grouped). Ours runs
// the camera layer's update (projection through the map view, the cull rectangle, grouping at
// 2 r + 1 and the drawn entries); the baseline projects the same positions with
// UIMapView::mapPointToView in a plain loop and groups them by a greedy all-pairs scan over a
// std::vector with the same squared distance. Without a pair: the layer's drawing into a Cairo
// surface of the map's size, and the export list's file of 10 000 records with 10 paths each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/export_sitedata_file.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/ui_map_camera_layer.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/offline_tile_provider.h"
#include "ui/mapview_rhi.h"

namespace {

// More than 256 pins, which is why the ids below take two bytes.
constexpr int PINS = 512;
constexpr int FRAMES = 256;
constexpr float W = 1024.0f;
constexpr float H = 600.0f;
// The city's centre as a fraction of the whole map's width and height, the unit of mapX and mapY.
constexpr double CITY_X = 0.5372;
constexpr double CITY_Y = 0.3358;

// The data and fakes that the benchmarks of the pin layer share. The constructor stores addresses
// of members in other members, so a World must stay where it was built.
struct World {
  World() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    std::mt19937 random(7);
    // At zoom 10 the map is 256 * 2^10 = 262144 pixels wide, so this deviation is about 39 pixels
    // and the pins crowd together. At zoom 18 it is about 10000 pixels, and most pins fall outside
    // the view.
    std::normal_distribution<double> spread(0.0, 0.00015);
    for (int i = 0; i < PINS; ++i) {
      app::CameraPinLocation pin;
      // Low byte first: pin 300 gets the bytes 44 and 1, which keeps all 512 ids distinct.
      pin.id.bytes[0] = static_cast<uint8_t>(i);
      pin.id.bytes[1] = static_cast<uint8_t>(i >> 8);
      pin.mapX = CITY_X + spread(random);
      pin.mapY = CITY_Y + spread(random);
      pin.heading = static_cast<float>(i) * 0.37f;
      pin.shape = static_cast<uint32_t>(i % 3) * 2;
      // The same pin goes to both sides: the baseline loops over the vector, the layer's model is
      // given the storage.
      pins.push_back(pin);
      storage.add(pin);
    }
  }
  // The view rectangle that shows the city at the tile zoom, moved by dx pixels.
  static UIMapViewRectF64 rectAt(int64_t zoom, int dx) {
    // The rectangle is the whole map's place in the view, in units of the view's width. At zoom 10
    // the view shows 1024 / 262144 = 1/256 of the map, so w is 256 and left is 0.5 - 0.5372 * 256
    // = -137.02, which puts the city at 0.5, the middle. Each pixel of dx adds 1/1024.
    const double visible = W / (256.0 * std::pow(2.0, static_cast<double>(zoom)));
    const double w = 1.0 / visible;
    const double left = 0.5 - CITY_X * w + dx / W;
    // Vertical positions are in view widths too, so the middle of the view is 600 / 1024 / 2 =
    // 0.293, not 0.5.
    const double top = H / W / 2 - CITY_Y * w;
    return {left, top, left + w, top + w};
  }

  uitest::OfflineTileProvider tiles{"benchclient0003"};
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::vector<app::CameraPinLocation> pins;
  app::CameraPinStorage storage;
};

World& world() {
  // Built on first use and never deleted, so the benchmarks share one set of pins and no
  // destructor runs at exit.
  static World* w = new World();
  return *w;
}

void BM_PinLayout_Ours(benchmark::State& state) {
  World& w = world();
  const int64_t zoom = state.range(0);
  auto view = std::make_shared<UIMapView>(nullptr, w.tiles.provider, UIPoint{0, 0}, UISize{W, H});
  view->updateLayout(false);
  app::CameraPinModel model(nullptr, &w.storage);
  {
    // The layer lives in an inner block so that it is gone before the model and the view it was
    // given.
    app::UIMapCameraLayer layer(utils::defaultHeap(), &model, true);
    view->addLayer(&layer);
    const UIRect viewport{0, 0, W, H};
    int frame = 0;
    for (auto _ : state) {
      // Moving the map is kept out of the measurement; only the layer's update is timed. The
      // baseline pauses at the same place.
      state.PauseTiming();
      // The pan runs from 0 to 255 pixels and then starts again, so long runs stay near the city.
      const UIMapViewRectF64 rect = World::rectAt(zoom, frame++ % FRAMES);
      view->setViewRect(&rect, false, nullptr);
      state.ResumeTiming();
      layer.update(view.get(), &view->getVisibleRect(), &viewport, zoom);
      benchmark::DoNotOptimize(layer.drawnEntries());
    }
    state.SetItemsProcessed(state.iterations());
    // Both counters describe the last frame only, not an average over the pan.
    state.counters["groups"] = static_cast<double>(layer.getGroupCount());
    state.counters["drawn"] = static_cast<double>(layer.drawnCount());
    // The layer is taken out of the model and the view while it still exists, so neither keeps a
    // pointer to it after the block ends.
    model.unregisterLayer(&layer);
    view->removeLayer(&layer);
  }
}
BENCHMARK(BM_PinLayout_Ours)->Arg(10)->Arg(18);

void BM_PinLayout_Baseline(benchmark::State& state) {
  World& w = world();
  const int64_t zoom = state.range(0);
  auto view = std::make_shared<UIMapView>(nullptr, w.tiles.provider, UIPoint{0, 0}, UISize{W, H});
  view->updateLayout(false);
  struct Pin {
    float x, y;
    bool grouped;
  };
  struct Group {
    float cx, cy;
    int count;
  };
  std::vector<Pin> pins;
  std::vector<Group> groups;
  const float r = 22.0f;
  // With r = 22 the distance is 45 and its square 2025. Comparing squares avoids a root per pair.
  const float d2 = (2 * r + 1) * (2 * r + 1);
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const UIMapViewRectF64 rect = World::rectAt(zoom, frame++ % FRAMES);
    view->setViewRect(&rect, false, nullptr);
    state.ResumeTiming();
    // Clearing keeps the capacity, so later frames rarely allocate.
    pins.clear();
    for (const app::CameraPinLocation& pin : w.pins) {
      UIPoint at;
      const UIMapViewPoint p{pin.mapX, pin.mapY, 0};
      view->mapPointToView(&at, &p);
      // Pins outside x -150 to 1174 or y -100 to 750 are dropped before grouping and cannot join a
      // group at the edge.
      if (at.x < -150.0f || at.x > W + 150.0f || at.y < -100.0f || at.y > H + 150.0f) continue;
      pins.push_back({at.x, at.y, false});
    }
    groups.clear();
    // Each pin not yet grouped collects the later ones near it. Earlier pins need no second look:
    // they were already compared with this one or belong to a group. Distance is measured to the
    // first pin only, so with pins at x = 0, 40 and 80 on one line the first takes the second, and
    // the third stays alone. The result therefore depends on the order of the pins.
    for (size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].grouped) continue;
      float minX = pins[i].x, maxX = minX, minY = pins[i].y, maxY = minY;
      int members = 1;
      for (size_t j = i + 1; j < pins.size(); ++j) {
        if (pins[j].grouped) continue;
        const float dx = pins[j].x - pins[i].x, dy = pins[j].y - pins[i].y;
        // Pins exactly 45 apart stay separate.
        if (dx * dx + dy * dy >= d2) continue;
        pins[j].grouped = true;
        minX = std::min(minX, pins[j].x), maxX = std::max(maxX, pins[j].x);
        minY = std::min(minY, pins[j].y), maxY = std::max(maxY, pins[j].y);
        ++members;
      }
      if (members < 2) continue;
      pins[i].grouped = true;
      // The centre is the middle of the members' bounding box, not their mean: x values 0, 10 and
      // 40 give 20.
      groups.push_back({(minX + maxX) / 2, (minY + maxY) / 2, members});
    }
    benchmark::DoNotOptimize(groups.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["groups"] = static_cast<double>(groups.size());
}
BENCHMARK(BM_PinLayout_Baseline)->Arg(10)->Arg(18);

// drawGroups and drawCameraPins of one frame into a Cairo surface of the map's size.
void BM_PinDraw(benchmark::State& state) {
  World& w = world();
  const int64_t zoom = state.range(0);
  // The draw context below is created with this text context, so it is destroyed first at the end.
  UITextContextImpl* text =
      UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  RenderSystem render;
  render.resize(W, H, 96.0f, 96.0f);
  UIDrawContextImpl* ctx = UIDrawContextImpl::create(utils::defaultHeap(), text);
  ctx->attachTarget(render, nullptr);
  const uint32_t pixels[2] = {static_cast<uint32_t>(W), static_cast<uint32_t>(H)};
  auto view = std::make_shared<UIMapView>(nullptr, w.tiles.provider, UIPoint{0, 0}, UISize{W, H});
  view->updateLayout(false);
  app::CameraPinModel model(nullptr, &w.storage);
  {
    app::UIMapCameraLayer layer(utils::defaultHeap(), &model, true);
    view->addLayer(&layer);
    const UIRect viewport{0, 0, W, H};
    const UIMapViewRectF64 rect = World::rectAt(zoom, 0);
    view->setViewRect(&rect, false, nullptr);
    // The layout is computed once, for frame 0, so the loop measures drawing alone.
    layer.update(view.get(), &view->getVisibleRect(), &viewport, zoom);
    for (auto _ : state) {
      ctx->prepareFrame(0.016f, pixels, 1.0f);
      render.beginDraw({0, 0, 0, 0});
      layer.drawGroups(ctx);
      layer.drawCameraPins(ctx);
      ctx->endDraw();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["drawn"] = static_cast<double>(layer.drawnCount());
    state.counters["groups"] = static_cast<double>(layer.getGroupCount());
    model.unregisterLayer(&layer);
    view->removeLayer(&layer);
  }
  UIDrawContextImpl::destroy(ctx);
  UITextContextImpl::destroy(text);
}
BENCHMARK(BM_PinDraw)->Arg(10)->Arg(18)->Unit(benchmark::kMicrosecond);

// Builds 10000 finished records with 10 distinct paths each, 100000 paths in all, as input for
// both export benchmarks.
std::vector<app::ExportRecord> manyRecords() {
  std::vector<app::ExportRecord> records(10000);
  for (size_t i = 0; i < records.size(); ++i) {
    app::ExportRecord& r = records[i];
    // The size of the literal includes its terminator: 25 UTF-16 units, 50 bytes.
    std::memcpy(r.title, u"Camera at the north gate", sizeof(u"Camera at the north gate"));
    r.startTime = 800'000'000 + static_cast<uint32_t>(i);
    r.state = app::ERS_Finished;
    r.kind = app::ETK_Local;
    r.paths.resize(10);
    for (size_t p = 0; p < r.paths.size(); ++p) {
      std::snprintf(r.paths[p].text, sizeof(r.paths[p].text), "/home/user/Videos/export/%zu/clip_%zu.mp4", i, p);
    }
  }
  return records;
}

void BM_ExportList_Save(benchmark::State& state) {
  char pattern[] = "/tmp/bench_exports_XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not a
  // literal.
  const std::string folder = mkdtemp(pattern);
  app::SessionExportsDataProvider list(nullptr, nullptr);
  // Opened once before any file exists, because filePath is needed to know where to write it.
  list.openSite(folder.c_str());
  // The file's records come back through loadExports; saving writes them all.
  {
    io::DynamicBufferRWStream stream;
    app::ExportSiteDataFile::write(manyRecords(), &stream);
    io::writeFileAtomically(list.filePath(), stream.data(), stream.size());
  }
  // The second opening picks up the file just written; without it the loop would save a list
  // without these records.
  list.openSite(folder.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(list.saveExports());
  state.counters["records"] = list.recordCount();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportList_Save)->Unit(benchmark::kMillisecond);

void BM_ExportList_Load(benchmark::State& state) {
  char pattern[] = "/tmp/bench_exports_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  app::SessionExportsDataProvider list(nullptr, nullptr);
  list.openSite(folder.c_str());
  {
    io::DynamicBufferRWStream stream;
    app::ExportSiteDataFile::write(manyRecords(), &stream);
    io::writeFileAtomically(list.filePath(), stream.data(), stream.size());
  }
  for (auto _ : state) {
    // Opening the site again is the measured work; the file stays the same between iterations.
    list.openSite(folder.c_str());
    benchmark::DoNotOptimize(list.recordCount());
  }
  state.counters["records"] = list.recordCount();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportList_Load)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
