// The live wall's frame as the main loop runs it: a 1920 x 1080 window under the real view
// manager shows the session workspace with an n x n wall, each pane over a video that hands a new
// 1280 x 720 NV12 frame every 40 ms (25 fps); a pass is the workspace's run-loop update, the
// queued conversions, the layout and the window's display pass into its Cairo surface (Ours).
// Against it, the same n * n frames by libyuv's NV12ToARGB, each painted scaled with a bilinear
// filter into its rectangle of the same surface, without views (Baseline). Items are passes; the
// argument is the number of panes.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <libyuv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/fake_pane_device.h"
#include "app/fake_pane_video.h"
#include "app/platform/app_services.h"
#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/session/session_workspace_context.h"
#include "app/session/session_workspace_controller.h"
#include "app/session/session_workspace_view_controller.h"
#include "app/session/ui_video_wall.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "common/nv12_picture.h"
#include "common/ratio_main.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_window.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/grid_layout.h"
#include "video/decode/decoded_video_frame.h"

namespace {

constexpr uint32_t WINDOW_WIDTH = 1920;
constexpr uint32_t WINDOW_HEIGHT = 1080;
constexpr uint32_t FRAME_WIDTH = 1280;
constexpr uint32_t FRAME_HEIGHT = 720;
constexpr uint32_t FRAME_MS = 40;
constexpr uint64_t FRAME_TICKS = 90 * FRAME_MS;
constexpr uint32_t CAPABILITY_NO_VIDEO = 8;

uint32_t side(uint32_t panes) { return static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(panes)))); }

// One camera of the wall: its device, its video and the picture the video hands out.
struct BenchCamera {
  panetest::FakePaneDevice device;
  panetest::FakePaneVideo video;
  std::vector<uint8_t> picture;
  rhi::Texture* texture = nullptr;
};

struct WallBench {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* dewarp = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                             sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  app::AppServices services{};
  RenderSystem render;
  UITextContextImpl* text =
      UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  std::shared_ptr<UIGraphicsContextImpl> graphics;
  UIDrawContextImpl* draw = nullptr;
  UIRunLoop runLoop;
  std::unique_ptr<uitest::FakeWindow> window;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{WINDOW_WIDTH, WINDOW_HEIGHT});
  std::unique_ptr<UIViewManager> manager;
  std::vector<std::unique_ptr<BenchCamera>> cameras;
  std::shared_ptr<app::SessionWorkspaceController> workspace;
  uint64_t timeMs = 0;

  explicit WallBench(uint32_t panes) {
    sys::setMainTaskQueue(queue);
    services.heap = utils::defaultHeap();
    services.mainTaskQueue = queue;
    services.graphicsDevice = device;
    services.imageProcessing = processing;
    services.conversionStage = convert;
    services.dewarpStage = dewarp;
    render.resize(WINDOW_WIDTH, WINDOW_HEIGHT, 96.0f, 96.0f);
    graphics = UIGraphicsContextImpl::create(&render, text);
    draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
    draw->attachTarget(render, graphics.get());
    window = std::make_unique<uitest::FakeWindow>(draw, graphics.get());
    manager = std::make_unique<UIViewManager>(root);
    manager->initialize(graphics.get(), &runLoop, window.get());
    root->updateLayout(true);

    // The workspace on screen above a first screen, as the session root comes after the logon.
    workspace = std::make_shared<app::SessionWorkspaceController>(&services);
    UINavigationController* navigation = manager->getRootNavigationController();
    navigation->pushViewController(std::make_shared<UIViewController>(), 0, nullptr);
    navigation->pushViewController(workspace, 0, nullptr);
    settle();

    const auto n = static_cast<int32_t>(side(panes));
    GridLayout cells;
    for (int32_t row = 0; row < n; ++row) {
      for (int32_t column = 0; column < n; ++column) cells.push_back(UIGridCellRect{column, row, column, row});
    }
    workspace->viewController()->applyLayout(&cells);
    cells.destroy();
    settle();

    // Each camera opens in the next free cell as an activated sidebar row does. It says it has no
    // video while it opens, so nothing reaches a video manager; then its session connects again
    // through the camera's own video.
    for (uint32_t i = 0; i < panes; ++i) {
      auto camera = std::make_unique<BenchCamera>();
      camera->device.capabilities = 1 | 32 | CAPABILITY_NO_VIDEO;
      camera->device.permissions = ~0u;
      camera->device.id.bytes[0] = static_cast<uint8_t>(i + 1);
      camera->picture = bench::nv12Picture(FRAME_WIDTH, FRAME_HEIGHT, i);
      rhi::TextureDesc d;
      d.format = rhi::FORMAT_NV12;
      d.width = FRAME_WIDTH;
      d.height = FRAME_HEIGHT;
      d.initialData = camera->picture.data();
      d.rowPitch = FRAME_WIDTH;
      camera->texture = rhi::createTexture(device, d);
      video::DecodedVideoFrame& f = camera->video.frame;
      f.width = FRAME_WIDTH;
      f.height = FRAME_HEIGHT;
      f.aspectX = FRAME_WIDTH;
      f.aspectY = FRAME_HEIGHT;
      f.texturePlane = camera->texture;
      const float whole[4] = {0, 0, 1, 1};
      std::memcpy(f.lumaRect, whole, sizeof whole);
      std::memcpy(f.chromaRect, whole, sizeof whole);
      f.colorSpace = 1;
      f.time90k = 800000000ull * 90000;
      camera->video.hasFrame = true;
      if (!workspace->viewController()->openDevice({&camera->device, 1, 0}, nullptr)) std::abort();
      cameras.push_back(std::move(camera));
    }
    const std::vector<app::SessionEntry>& sessions = workspace->context()->sessions();
    if (sessions.size() != panes) std::abort();
    for (size_t i = 0; i < sessions.size(); ++i) {
      BenchCamera* camera = cameras[i].get();
      camera->device.capabilities &= ~CAPABILITY_NO_VIDEO;
      app::VideoSessionController* session = sessions[i].controller;
      session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                                 return &static_cast<BenchCamera*>(c)->video;
                               },
                               [](void*, video::IVideo*) {}, camera});
      const app::CameraKey key = session->source();  // a connection clears the session's own
      if (session->connect(key, app::SessionWorkspaceController::MODE_LIVE, nullptr, true) !=
          &camera->video)
        std::abort();
    }
    // The panes' slides and fades end before the first timed pass.
    pass();
    settle();
  }
  ~WallBench() {
    manager->getRootNavigationController()->popToRootViewController(0);
    settle();
    workspace.reset();
    UIAnimation::manager()->cancelAll();
    manager->getContentLayer()->removeAllSubviews(true);
    manager.reset();
    root.reset();
    for (auto& camera : cameras) rhi::destroyTexture(camera->texture);
    cameras.clear();
    UIDrawContextImpl::destroy(draw);
    window.reset();
    graphics.reset();
    UITextContextImpl::destroy(text);
    gfx::destroyImageProcessingDewarp(dewarp);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
  }
  void settle() {
    for (int i = 0; i < 40; ++i) {
      UIAnimation::manager()->advance(0.05f);
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      root->updateLayout(false);
    }
  }
  // One main-loop pass: a new frame from every video, the workspace's update, the queued jobs, the
  // layout and the window's display pass.
  void pass() {
    for (auto& camera : cameras) {
      ++camera->video.frame.id;
      camera->video.frame.time90k += FRAME_TICKS;
    }
    timeMs += FRAME_MS;
    workspace->onRunLoopUpdate(FRAME_MS, timeMs);
    processing->processInputs();
    root->updateLayout(false);
    const uint32_t pixels[2] = {WINDOW_WIDTH, WINDOW_HEIGHT};
    draw->prepareFrame(static_cast<float>(timeMs) / 1000.0f, pixels, 1.0f);
    const UIPoint zero{};
    // As the window paints: the surface is cleared unless the root's backgrounds paint it all.
    if (UIView::paintsOver(root.get(), draw, &zero, WINDOW_WIDTH, WINDOW_HEIGHT)) {
      render.beginRedraw();
    } else {
      render.beginDraw({0, 0, 0, 1});
    }
    root->updateSurfaceCaches(draw);
    draw->beginDisplay(UIRect::none());
    root->display(draw, &zero);
    draw->endDraw();
    render.endDraw();
  }
};

void BM_WallPass_Ours(benchmark::State& state) {
  WallBench bench(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) bench.pass();
  state.SetItemsProcessed(state.iterations());
}

// The pictures' rectangles in the window: those of the wall's video views.
std::vector<cairo_rectangle_t> wallRectangles(uint32_t panes) {
  WallBench wall(panes);
  std::vector<cairo_rectangle_t> out;
  for (const app::SessionEntry& entry : wall.workspace->context()->sessions()) {
    UIRect r;
    entry.videoControl->videoView()->getWindowFrame(&r);
    out.push_back({r.left, r.top, r.width(), r.height()});
  }
  return out;
}

void BM_WallPass_Baseline(benchmark::State& state) {
  const auto panes = static_cast<uint32_t>(state.range(0));
  constexpr int W = FRAME_WIDTH, H = FRAME_HEIGHT;
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < panes; ++i) pictures.push_back(bench::nv12Picture(W, H, i));
  const std::vector<cairo_rectangle_t> rects = wallRectangles(panes);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, W);
  auto* argb = static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(stride) * H));
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WINDOW_WIDTH, WINDOW_HEIGHT);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    for (uint32_t i = 0; i < panes; ++i) {
      const std::vector<uint8_t>& p = pictures[i];
      libyuv::NV12ToARGB(p.data(), W, p.data() + W * H, W, argb, stride, W, H);
      cairo_surface_t* source = cairo_image_surface_create_for_data(argb, CAIRO_FORMAT_ARGB32, W, H, stride);
      cairo_save(cr);
      cairo_translate(cr, rects[i].x, rects[i].y);
      cairo_scale(cr, rects[i].width / W, rects[i].height / H);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(source);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  cairo_surface_destroy(target);
  std::free(argb);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WallPass_Ours)->Arg(16)->Arg(9)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallPass_Baseline)->Arg(16)->Arg(9)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
