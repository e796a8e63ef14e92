// One frame of a 1920 x 1080 video view dewarping a 2880 x 2880 fisheye: the view's update with
// its jobs through the compositing target, the CPU dewarp stage and the draw into the recording
// draw context (Ours), against the same job records handed straight to the dewarp stage and
// rendered into a target of the same size (Baseline: the stage alone). Also the combination
// preset's time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_video_view_state_compositing.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style_default.h"

namespace {

// The source is square, so this one side length gives the picture's width, its height and, times
// four, its row pitch.
constexpr uint32_t SOURCE_SIZE = 2880;
constexpr float VIEW_WIDTH = 1920;
constexpr float VIEW_HEIGHT = 1080;

// Owns the device, the job system, the dewarp stage and the test picture. The stage is made from
// the job system and the job system from the device, so they are created in that order. A
// benchmark declares this before whatever borrows the pointers, so that it is destroyed after
// them.
struct Graphics {
  Graphics() {
    device = rhi::createDevice(utils::defaultHeap(), {});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
    // A fisheye circle of rings and sectors, black outside.
    std::vector<uint32_t> texels(SOURCE_SIZE * SOURCE_SIZE);
    // The centre and the radius are both 1440, so r is 1 on the circle that touches the picture's
    // edges and about 1.41 in the corners, which therefore turn black.
    const float c = SOURCE_SIZE / 2.0f;
    for (uint32_t y = 0; y < SOURCE_SIZE; ++y) {
      for (uint32_t x = 0; x < SOURCE_SIZE; ++x) {
        const float dx = x - c, dy = y - c;
        const float r = std::sqrt(dx * dx + dy * dy) / c;
        // atan2 gives an angle from -pi to pi. Adding slightly more than pi keeps the sum from
        // going negative before the unsigned conversion, and 6.2832 * 1.27 is about 7.98, so the
        // sectors run from 0 to 7.
        const uint32_t sector = static_cast<uint32_t>((std::atan2(dy, dx) + 3.1416f) * 1.27f) & 7;
        // The largest sector colour, 7 * 0x1F3F5F = 0xDABB99, stays within 24 bits and leaves the
        // alpha byte alone. The ring ramp is at most 255 because r > 1 has been handled first, so
        // it touches just the blue byte.
        texels[y * SOURCE_SIZE + x] = r > 1 ? 0xFF000000u : 0xFF000000u | (sector * 0x1F3F5Fu) | static_cast<uint32_t>(r * 255);
      }
    }
    rhi::TextureDesc desc;
    desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
    desc.width = desc.height = SOURCE_SIZE;
    desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
    desc.initialData = texels.data();
    desc.rowPitch = SOURCE_SIZE * 4;
    picture = rhi::createTexture(device, desc);
  }
  // Tears down in the reverse order of creation, so the device goes last, after everything that
  // was made from it.
  ~Graphics() {
    rhi::destroyTexture(picture);
    gfx::destroyImageProcessingDewarp(stage);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
  }
  rhi::Device* device;
  gfx::ImageProcessing* processing;
  gfx::ImageProcessingDewarp* stage;
  rhi::Texture* picture;
};

// A video view showing the picture in one preset.
struct View {
  // Wires the state, the control and the recording context together once, so that frame() repeats
  // just the per-frame work. The record refers to the picture in g, hence g has to outlive the
  // view.
  View(Graphics& g, uint32_t mode) {
    video::initDrawRecord(&record, {SOURCE_SIZE, SOURCE_SIZE}, g.picture, {0, 0, 1, 1}, nullptr, {},
                          0, 1, 0);
    dewarp.setCompositingTarget(nullptr, g.device, g.processing, g.stage);
    control.addLayer(&dewarp, 4);
    dewarp.setEnabled(true);
    control.setInstanceList(dewarp.instanceList());
    dewarp.setViewMode(mode);
    control.layout({VIEW_WIDTH, VIEW_HEIGHT});
    context.beginFrame(static_cast<uint32_t>(VIEW_WIDTH), static_cast<uint32_t>(VIEW_HEIGHT), 1);
    style.setCanvas(&canvas);
  }
  // Members are destroyed in reverse order, so dewarp goes before control. Taking the instance
  // list away first keeps control from holding a pointer into a destroyed state. The compositing
  // is released here too, while the device in Graphics still exists.
  ~View() {
    control.setInstanceList(nullptr);
    dewarp.releaseCompositing();
  }
  // The update comes first because it submits the jobs, processInputs() then runs them, and the
  // draw follows once the composited picture is there. The context is cleared in between so that
  // one frame's recording does not pile onto the last.
  void frame(gfx::ImageProcessing* processing) {
    control.update({VIEW_WIDTH, VIEW_HEIGHT}, record);
    processing->processInputs();
    context.clear();
    control.draw(&style, record);
  }

  video::VideoDrawRecord record;
  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  uitest::FakeGraphicsContext graphics;
  // The context takes the address of graphics and the canvas that of the context, so these three
  // have to stay declared in this order.
  uitest::RecordingDrawContext context{nullptr, &graphics};
  CanvasAdaptor canvas{&context};
  video::VideoViewDrawStyleDefault style;
};

// Keeps the job records the view hands to its compositing target, headers filled as the target
// fills them.
class JobRecorder final : public video::DewarpVideoViewStateCompositing {
 public:
  void setTarget(rhi::Device*, gfx::ImageProcessing*, gfx::ImageProcessingDewarp*) override {}
  void release() override {}
  // Reports ready although there is no target behind it, as the recorder needs no device to take
  // jobs.
  bool isReady() const override { return true; }
  // Panorama jobs are dropped, so the recorder suits presets made of virtual PTZ views. With the
  // combination preset the panorama's work would be missing from the replay.
  void submitPanorama(rhi::Texture*, uint64_t, const UIRect&, const UIRect&, const float[4],
                      const gfx::DewarpPanoramaJob&) override {}
  void submitVirtualPtz(rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect,
                        const UIRect& region, const float bounds[4],
                        const gfx::DewarpVirtualPtzJob& block) override {
    // The block is const and lacks its header, so a copy is completed and kept: input texture,
    // source rectangle and sub-view bounds.
    gfx::DewarpVirtualPtzJob job = block;
    job.input = texture;
    job.unused0 = texture2;
    job.sourceRect[0] = static_cast<int32_t>(sourceRect.left);
    job.sourceRect[1] = static_cast<int32_t>(sourceRect.top);
    job.sourceRect[2] = static_cast<int32_t>(sourceRect.right);
    job.sourceRect[3] = static_cast<int32_t>(sourceRect.bottom);
    std::memcpy(job.subViewBounds, bounds, sizeof(job.subViewBounds));
    jobs.push_back(job);
    // Pushed together with the job, so regions[i] is the output rectangle of jobs[i]. The replay
    // loop relies on the two lists matching by index.
    regions.push_back({static_cast<int32_t>(region.left), static_cast<int32_t>(region.top),
                       static_cast<int32_t>(region.right), static_cast<int32_t>(region.bottom)});
  }
  // There is no picture to show, so the recorder serves a view that is updated but not drawn.
  rhi::Texture* outputTexture() const override { return nullptr; }
  void outputRect(UIRect* out) const override { *out = {}; }
  void ensureTarget(const UISize&, float) override {}

  std::vector<gfx::DewarpVirtualPtzJob> jobs;
  std::vector<gfx::JobRect> regions;
};

void BM_DewarpView_Ours(benchmark::State& state) {
  Graphics g;
  View view(g, video::DVM_Sectors2x2);
  // One frame before the timing starts keeps first-frame setup out of the result.
  view.frame(g.processing);
  for (auto _ : state) view.frame(g.processing);
  // Items are view pixels, 2,073,600 a frame, whatever the size of the source.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(VIEW_WIDTH * VIEW_HEIGHT));
}
BENCHMARK(BM_DewarpView_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the view logic once to collect its jobs, then times nothing but creating, submitting and
// running them.
void BM_DewarpView_Baseline(benchmark::State& state) {
  Graphics g;
  JobRecorder recorder;
  {
    // The view lives in this inner scope just long enough to fill the recorder. The recorder is
    // declared outside because the state points at it and its jobs are needed afterwards.
    video::VideoViewControl control;
    video::DewarpVideoViewState dewarp(&recorder);
    video::VideoDrawRecord record;
    video::initDrawRecord(&record, {SOURCE_SIZE, SOURCE_SIZE}, g.picture, {0, 0, 1, 1}, nullptr,
                          {}, 0, 1, 0);
    control.addLayer(&dewarp, 4);
    dewarp.setEnabled(true);
    control.setInstanceList(dewarp.instanceList());
    dewarp.setViewMode(video::DVM_Sectors2x2);
    control.layout({VIEW_WIDTH, VIEW_HEIGHT});
    control.update({VIEW_WIDTH, VIEW_HEIGHT}, record);
    // Detached before the scope ends, for dewarp is destroyed before control here as well.
    control.setInstanceList(nullptr);
  }
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = 1920;
  desc.height = 1088;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
  rhi::Texture* output = rhi::createTexture(g.device, desc);
  gfx::RenderTarget* target = g.processing->acquireRenderTarget(output, 1);
  // The job system gives each record back when it has run the job.
  for (auto _ : state) {
    // The recorded jobs are read and left unchanged, so a fresh job can be made from the same
    // record in every pass.
    for (size_t i = 0; i < recorder.jobs.size(); ++i) {
      g.processing->submitJob(g.stage->createVirtualPtzJob(recorder.jobs[i]), target, recorder.regions[i], 0);
    }
    g.processing->processInputs();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(VIEW_WIDTH * VIEW_HEIGHT));
  // The render target refers to the texture, so it is given back before the texture is destroyed.
  g.processing->releaseRenderTarget(target);
  rhi::destroyTexture(output);
}
BENCHMARK(BM_DewarpView_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The combination preset: a panorama above two virtual PTZ views.
void BM_DewarpViewCombination(benchmark::State& state) {
  // Has no baseline beside it: the time is that of the whole frame, view logic and draw included.
  Graphics g;
  View view(g, video::DVM_Combination);
  view.frame(g.processing);
  for (auto _ : state) view.frame(g.processing);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(VIEW_WIDTH * VIEW_HEIGHT));
}
BENCHMARK(BM_DewarpViewCombination)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
