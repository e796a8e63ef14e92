// The sharing dialogs' grab of a workspace of 16 image panes, each of whose video views holds a
// converted 1920 x 1080 picture: the dialog base copies each picture, fits a thumbnail and writes
// a JPEG file into the grab folder (Ours), against the same 16 pictures as BGRA compressed by
// libjpeg-turbo's tjCompress2 at the quality UIBitmap::save uses, written to files in the same
// folder, with a 260 x 146 thumbnail by libyuv's ARGBScale with the box filter (Baseline). Items
// are panes. Also the grab of panes shown at a quarter of the picture's size, as on a 16-pane
// wall, whose views hold their pictures halved (a shrink of exactly 4 halves once) and convert
// each at its full size for the grab (ShownSmall), and the dialog's opening time (the grab and the
// content) for 4, 16 and 64 panes.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/fake_pane_video.h"
#include "app/platform/app_services.h"
#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/session/sharing_controller_base.h"
#include "app/session/sharing_controller_snapshots.h"
#include "app/session/sharing_session_source.h"
#include "app/sharing_settings.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "common/nv12_picture.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "video/decode/decoded_video_frame.h"
#include "video/device/device.h"
#include "video/session/stream_setting.h"
#include "video/video_manager/video.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t W = 1920;
constexpr uint32_t H = 1080;

struct Workspace final : app::IVideoSessionMultiViewContext {
  uint32_t getMode() override { return 0; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return nullptr; }
};

struct Sessions final : app::ISharingSessionSource {
  std::vector<app::SharingSession> list;
  size_t sessionCount() const override { return list.size(); }
  app::SharingSession sessionAt(size_t index) const override { return list[index]; }
  std::shared_ptr<app::UITimeline> timelineView() const override { return {}; }
};

// The base without options: the grab and the clean-up only.
class GrabDialog final : public app::SharingControllerBase {
 public:
  using SharingControllerBase::SharingControllerBase;
};

// A scratch home with the site's folder, panes with their pictures under a view manager whose
// graphics context writes real JPEGs and lays out text with the program's fonts.
struct GrabBench {
  fs::path home;
  io::IOManager* io = nullptr;
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* dewarp = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  app::AppServices services{};
  UITextContextImpl* text =
      UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  RenderSystem render;
  std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, text);
  UIDrawContextImpl* draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
  UIRunLoop runLoop;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{2000, 1200});
  std::unique_ptr<UIViewManager> manager;
  std::vector<uint8_t> picture = bench::nv12Picture(W, H);
  rhi::Texture* texture = nullptr;
  Workspace workspace;
  std::vector<std::unique_ptr<panetest::FakePaneVideo>> videos;
  std::vector<std::unique_ptr<app::VideoSessionController>> controllers;
  std::vector<std::shared_ptr<app::UIVideoControl>> panes;
  Sessions sessions;
  SharingSettings settings;
  std::string site;

  // shownSmall: the panes' video areas are 480 x 270 and one window pass draws them.
  explicit GrabBench(uint32_t count, bool shownSmall = false) {
    char pattern[] = "/tmp/vireska_sharing_bench_XXXXXX";
    home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    io = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    site = std::string(io->folderPath(io::FID_ApplicationData)) + "/4A4B4C4D-0000-0000-0000-000000000001.data";
    fs::create_directories(site);
    services.graphicsDevice = device;
    services.imageProcessing = processing;
    services.conversionStage = convert;
    services.dewarpStage = dewarp;
    services.ioManager = io;
    manager = std::make_unique<UIViewManager>(root);
    manager->initialize(graphics.get(), &runLoop, nullptr);
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = W;
    d.height = H;
    d.initialData = picture.data();
    d.rowPitch = W;
    texture = rhi::createTexture(device, d);
    render.resize(2000, 1200, 96.0f, 96.0f);
    draw->attachTarget(render, graphics.get());
    const UISize paneSize = shownSmall ? UISize{W / 4 + 2.0f, H / 4 + 46.0f} : UISize{W + 2.0f, H + 46.0f};
    for (uint32_t i = 0; i < count; ++i) addPane(i, paneSize);
    if (shownSmall) {
      // The pass draws the pictures at the full size they were converted at; the next update
      // converts them for what it drew.
      displayPass();
      for (auto& pane : panes) {
        pane->videoView()->onRunLoopUpdate(16, 0);
        if (rhi::getTextureDesc(pane->videoView()->texture()).width != W / 2) std::abort();
      }
      processing->processInputs();
    }
  }
  void displayPass() {
    root->updateLayout(false);
    render.beginDraw({0, 0, 0, 1});
    const uint32_t pixels[2] = {2000, 1200};
    draw->prepareFrame(0, pixels, 1.0f);
    draw->beginDisplay(UIRect::none());
    const UIPoint zero{};
    root->display(draw, &zero);
    draw->endDraw();
    render.endDraw();
  }
  ~GrabBench() {
    for (auto& pane : panes) {
      pane->videoView()->setVideo(nullptr);
      pane->removeFromParent(true);
    }
    panes.clear();
    controllers.clear();
    manager.reset();
    root.reset();
    UIDrawContextImpl::destroy(draw);
    graphics.reset();
    UITextContextImpl::destroy(text);
    rhi::destroyTexture(texture);
    gfx::destroyImageProcessingDewarp(dewarp);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
    io::destroyIOManager(io);
    std::error_code error;
    fs::remove_all(home, error);
  }
  void addPane(uint32_t index, UISize size) {
    auto video = std::make_unique<panetest::FakePaneVideo>();
    video->hasFrame = true;
    video::DecodedVideoFrame& f = video->frame;
    f.id = index + 1;
    f.width = static_cast<uint16_t>(W);
    f.height = static_cast<uint16_t>(H);
    f.aspectX = W;
    f.aspectY = H;
    f.texturePlane = texture;
    f.time90k = 90000ull * (1000 + index);
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(f.lumaRect, whole, sizeof whole);
    std::memcpy(f.chromaRect, whole, sizeof whole);
    f.colorSpace = 1;
    auto controller = std::make_unique<app::VideoSessionController>(&services);
    auto pane = std::make_shared<app::UIVideoControl>(&services, &workspace, UIPoint{0, 0}, size, true);
    root->addSubview(pane);
    root->updateLayout(true);
    pane->videoView()->setVideo(video.get());
    pane->videoView()->onRunLoopUpdate(16, 0);
    processing->processInputs();
    sessions.list.push_back({controller.get(), pane.get()});
    videos.push_back(std::move(video));
    controllers.push_back(std::move(controller));
    panes.push_back(std::move(pane));
  }
};

void grab(benchmark::State& state, bool shownSmall) {
  GrabBench bench(16, shownSmall);
  for (auto _ : state) {
    auto dialog = std::make_shared<GrabDialog>(&bench.settings, &bench.sessions, bench.site.c_str(), bench.io);
    if (dialog->items().size() != 16) state.SkipWithError("a pane was not grabbed");
    benchmark::DoNotOptimize(dialog.get());
  }
  state.SetItemsProcessed(state.iterations() * 16);
}

// The panes' video areas are 1920 x 1080: the views hold the pictures at their own size.
void BM_SharingGrab_Ours(benchmark::State& state) { grab(state, false); }
void BM_SharingGrabShownSmall_Ours(benchmark::State& state) { grab(state, true); }

void BM_SharingGrab_Baseline(benchmark::State& state) {
  GrabBench bench(0);
  const std::string folder = bench.site + "/tmp";
  fs::create_directories(folder);
  const int stride = static_cast<int>(W) * 4;
  std::vector<std::vector<uint8_t>> pictures(16, std::vector<uint8_t>(static_cast<size_t>(stride) * H));
  for (auto& bgra : pictures) {
    libyuv::NV12ToARGB(bench.picture.data(), W, bench.picture.data() + W * H, W, bgra.data(), stride, W, H);
  }
  constexpr int TW = 260, TH = 146;
  std::vector<uint8_t> thumbnail(static_cast<size_t>(TW) * TH * 4);
  tjhandle compressor = tjInitCompress();
  for (auto _ : state) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      libyuv::ARGBScale(pictures[i].data(), stride, W, H, thumbnail.data(), TW * 4, TW, TH, libyuv::kFilterBox);
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjCompress2(compressor, pictures[i].data(), W, stride, H, TJPF_BGRA, &jpeg, &size, TJSAMP_420,
                  UIGraphicsContextImpl::JPEG_QUALITY, 0);
      const std::string path = folder + "/picture_" + std::to_string(i) + ".jpg";
      if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(jpeg, 1, size, file);
        std::fclose(file);
      }
      tjFree(jpeg);
      std::remove(path.c_str());
    }
    benchmark::DoNotOptimize(thumbnail.data());
  }
  tjDestroy(compressor);
  state.SetItemsProcessed(state.iterations() * 16);
}

// The dialog's opening: the grab and the content with its options and tiles.
void BM_SharingDialogOpen(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  GrabBench bench(count);
  for (auto _ : state) {
    auto dialog = std::make_shared<app::SharingControllerSnapshots>(&bench.settings, &bench.sessions,
                                                                     bench.site.c_str(), bench.io, 0);
    std::shared_ptr<UIView> view;
    dialog->getView(&view);
    benchmark::DoNotOptimize(view.get());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_SharingGrab_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingGrab_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingGrabShownSmall_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingDialogOpen)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
