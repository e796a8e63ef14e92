// A focused pane's frame as the main loop runs it: the live pane of 960 x 540 over its session
// takes a new NV12 frame from the video in its update, the queued conversion runs, and the whole
// pane (title bar, picture, panel and live bar) draws through the Cairo draw context into a
// 960 x 540 image surface (Ours), against libyuv's NV12ToARGB into an aligned buffer painted
// scaled with a bilinear filter into the same surface (Baseline). Items are frames. Also the time
// per frame for 3840 x 2160 and for a dewarped view at the Combination preset.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <libyuv.h>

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
#include "app/session/i_video_session_multi_view_context.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "common/nv12_picture.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_view_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "video/decode/decoded_video_frame.h"
#include "video/session/stream_setting.h"
#include "video/video_manager/video.h"

namespace {

// PaneBench builds the device, the services, one session and one pane in its constructor, and
// pass() runs a single frame; the timed body of the three Ours benchmarks is that pass alone. The
// picture goes into a texture once and comes back under a new frame id in each pass, so neither
// decoding nor upload is in the times. The constructor also runs pass() before the timing starts,
// to bring the pane to rest. The baseline shares nothing with the fixture but the view size and
// the picture generator.
constexpr uint32_t VIEW_WIDTH = 960;
constexpr uint32_t VIEW_HEIGHT = 540;

// The live workspace with its common playback.
struct BenchWorkspace final : app::IVideoSessionMultiViewContext {
  app::MultiViewPlaybackController common;
  uint32_t getMode() override { return 0; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return &common; }
};

// Members initialise in the order they stand, so the device must stay above the processing made
// from it, and the processing above its two stages. The raw pointers are owned here and released
// by hand in the destructor.
struct PaneBench {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* dewarp = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  app::AppServices services{};
  RenderSystem render;
  UITextContextImpl* text =
      UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  uitest::FakeViewManager manager;
  std::shared_ptr<UIGraphicsContextImpl> graphics;
  UIDrawContextImpl* draw = nullptr;
  std::vector<uint8_t> picture;
  rhi::Texture* texture = nullptr;
  // The session and the pane's view are given the address of this member, so a PaneBench must stay
  // where it was built while they live.
  panetest::FakePaneVideo video;
  panetest::FakePaneDevice camera;
  BenchWorkspace workspace;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                             sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  std::unique_ptr<app::VideoSessionController> session;
  std::shared_ptr<app::UIVideoControl> pane;

  PaneBench(uint32_t w, uint32_t h, bool dewarped) : picture(bench::nv12Picture(w, h)) {
    // The queue becomes the main one before the session and the pane exist, and stops being so
    // only after both are gone.
    sys::setMainTaskQueue(queue);
    services.heap = utils::defaultHeap();
    services.mainTaskQueue = queue;
    services.graphicsDevice = device;
    services.imageProcessing = processing;
    services.conversionStage = convert;
    services.dewarpStage = dewarp;
    render.resize(VIEW_WIDTH, VIEW_HEIGHT, 96.0f, 96.0f);
    graphics = UIGraphicsContextImpl::create(&render, text);
    manager.graphicsContext = graphics.get();
    draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
    draw->attachTarget(render, graphics.get());
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = w;
    d.height = h;
    d.initialData = picture.data();
    // One pitch serves both NV12 planes: a row of 1920 pixels is 1920 luma bytes, and its chroma
    // row is 960 pairs of two bytes, 1920 again.
    d.rowPitch = w;
    texture = rhi::createTexture(device, d);
    video.hasFrame = true;
    video::DecodedVideoFrame& f = video.frame;
    f.width = static_cast<uint16_t>(w);
    f.height = static_cast<uint16_t>(h);
    f.aspectX = w;
    f.aspectY = h;
    f.texturePlane = texture;
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(f.lumaRect, whole, sizeof whole);
    std::memcpy(f.chromaRect, whole, sizeof whole);
    f.colorSpace = 1;
    if (dewarped) {
      video::FrameMetadata& m = f.metadata.metadata;
      m.flags = video::FMD_Lens;
      // The count must match the entries filled below. They lie on a straight line, 0.25 for each
      // 0.8, and the last one ends at lensMaxRadius.
      m.lensCount = 3;
      m.lensTable[0] = {0.0f, 0.0f};
      m.lensTable[1] = {0.8f, 0.25f};
      m.lensTable[2] = {1.6f, 0.5f};
      m.lensMaxRadius = 0.5f;
    }
    // The live session of the camera, followed by the workspace, in a focused pane.
    camera.capabilities = 1 | 32;
    camera.permissions = ~0u;
    camera.switchKnown = true;
    session = std::make_unique<app::VideoSessionController>(&services);
    // The lambdas capture nothing and reach the bench through the context pointer, passed last as
    // this. The second one does nothing, because the video is a member of the bench and is not the
    // session's to free.
    session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                               return &static_cast<PaneBench*>(c)->video;
                             },
                             [](void*, video::IVideo*) {}, this});
    const video::StreamMode original{video::StreamMode::Mode_2, 1.0f, 0};
    session->connect({&camera, 1, 0}, 0, &original, true);
    workspace.common.addSession(session.get());
    workspace.common.setSessionSynchronized(session.get(), true);
    pane = std::make_shared<app::UIVideoControl>(&services, &workspace, UIPoint{0, 0},
                                                 UISize{VIEW_WIDTH, VIEW_HEIGHT}, false);
    pane->attachSession(session.get(), &workspace.common);
    pane->setMode(app::UIVideoControl::P_Main, false);
    pane->setDisplayState(0);
    pane->videoView()->setVideo(&video);
    // A dewarped pane goes through two passes before the timing, a plain one through one.
    if (dewarped) {
      pane->videoView()->setViewMode(6);
      pass();
    }
    // The panes' slides and fades end before the first timed frame.
    pass();
    UIAnimation::manager()->advance(2.0f);
    pane->updateLayout(true);
  }
  // Users go before what they use: the pane drops the video and the session before it is reset,
  // the session leaves the common controller before it ends, and the texture, the stages and the
  // processing go before the device. The text context outlives the draw and graphics contexts that
  // were created with it.
  ~PaneBench() {
    UIAnimation::manager()->cancelAll();
    pane->videoView()->setVideo(nullptr);
    pane->detachSession(0);
    pane.reset();
    workspace.common.removeSession(session.get());
    session.reset();
    rhi::destroyTexture(texture);
    UIDrawContextImpl::destroy(draw);
    graphics.reset();
    UITextContextImpl::destroy(text);
    gfx::destroyImageProcessingDewarp(dewarp);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
  }
  // One main-loop pass: update, the queued jobs, the draw.
  void pass() {
    // Only the id changes; the texture and its pixels stay the same.
    ++video.frame.id;
    pane->onRunLoopUpdate(16, 0);
    // This has to stand between the update, which queues the conversion, and the draw, which
    // paints its result.
    processing->processInputs();
    pane->updateLayout(false);
    const uint32_t pixels[2] = {VIEW_WIDTH, VIEW_HEIGHT};
    draw->prepareFrame(0, pixels, 1.0f);
    render.beginDraw({0, 0, 0, 1});
    draw->beginDisplay(UIRect::none());
    const UIPoint origin{0, 0};
    UIView::displayTree(pane.get(), draw, &origin);
    draw->endDraw();
    render.endDraw();
  }
};

// The fixture is built outside the loop, so its setup is not timed. The size is that of the video;
// the pane stays at 960 x 540.
void runOurs(benchmark::State& state, uint32_t w, uint32_t h, bool dewarped) {
  PaneBench bench(w, h, dewarped);
  for (auto _ : state) bench.pass();
  state.SetItemsProcessed(state.iterations());
}

void BM_PaneFrame_Ours(benchmark::State& state) { runOurs(state, 1920, 1080, false); }
// Four times the pixels of the 1920 x 1080 picture, drawn into the same pane.
void BM_PaneFrame4K_Ours(benchmark::State& state) { runOurs(state, 3840, 2160, false); }
void BM_PaneFrameDewarped_Ours(benchmark::State& state) { runOurs(state, 1920, 1080, true); }

void BM_PaneFrame_Baseline(benchmark::State& state) {
  constexpr int W = 1920, H = 1080;
  const std::vector<uint8_t> picture = bench::nv12Picture(W, H);
  // Cairo dictates the row length: 1920 pixels of 4 bytes give 7680. Times 1080 rows that is a
  // multiple of 64, as aligned_alloc wants.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, W);
  auto* argb = static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(stride) * H));
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, VIEW_WIDTH, VIEW_HEIGHT);
  for (auto _ : state) {
    // The chroma plane follows the luma directly, at byte 1920 * 1080 = 2,073,600.
    libyuv::NV12ToARGB(picture.data(), W, picture.data() + W * H, W, argb, stride, W, H);
    // The surface borrows argb without copying it. It is made anew after each conversion, so Cairo
    // never holds a surface whose pixels change behind it.
    cairo_surface_t* source = cairo_image_surface_create_for_data(argb, CAIRO_FORMAT_ARGB32, W, H, stride);
    cairo_t* cr = cairo_create(target);
    // Both factors are 0.5 here. The scale must be set before the source, since Cairo fixes a
    // source to the user space in force when it is set.
    cairo_scale(cr, static_cast<double>(VIEW_WIDTH) / W, static_cast<double>(VIEW_HEIGHT) / H);
    cairo_set_source_surface(cr, source, 0, 0);
    // The filter belongs to the pattern that the line above has just created, so it is set again
    // in each pass.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  // No surface over argb is left after the loop, so the buffer can be freed.
  cairo_surface_destroy(target);
  std::free(argb);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PaneFrame_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneFrame_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneFrame4K_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneFrameDewarped_Ours)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
