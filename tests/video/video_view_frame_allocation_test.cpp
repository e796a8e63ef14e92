// Counts every global allocation of this test program, so that one frame of a video view can be
// shown to allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "fake_view_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "null_canvas.h"
#include "video/vca/vca_shape_list.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/vca_display.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style_default.h"

namespace {

std::atomic<uint64_t> allocations{0};

void* counted(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* countedAligned(size_t size, std::align_val_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const size_t a = static_cast<size_t>(alignment);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t a) { return countedAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return countedAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Counts the blocks handed out by the heap the dewarp stage and textures come from.
class CountingHeap final : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    ++count;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override { utils::defaultHeap()->deallocate(block); }
  std::atomic<uint64_t> count{0};
};

// An analytics frame of objects with pointsEach outline points, object i's outline starting at
// point i x stride of one zigzag across the picture (the outlines share points when stride is
// below pointsEach).
struct Workload {
  const char* name;
  uint32_t objects;
  uint32_t pointsEach;
  uint32_t stride;
};

void fillFrame(const Workload& w, video::VcaShapeList* vca) {
  *vca = {};
  vca->pointCount = (w.objects - 1) * w.stride + w.pointsEach;
  ASSERT_LE(w.objects, video::VcaShapeList::MAX_OBJECTS);
  ASSERT_LE(vca->pointCount, video::VcaShapeList::MAX_POINTS);
  for (uint32_t k = 0; k < vca->pointCount; ++k) {
    vca->points[k] = {0.05f + 0.9f * static_cast<float>(k) / static_cast<float>(vca->pointCount),
                      0.3f + 0.1f * static_cast<float>(k % 2)};
  }
  for (uint32_t i = 0; i < w.objects; ++i) {
    video::VcaObject& o = vca->objects[vca->objectCount++];
    o = {};
    o.id = i;
    o.firstCoordinate = 2 * i * w.stride;
    o.pointCount = w.pointsEach;
    o.x0 = vca->points[i * w.stride].x;
    o.x1 = vca->points[i * w.stride + w.pointsEach - 1].x;
    o.y0 = 0.3f;
    o.y1 = 0.4f;
  }
}

// The list holds at most 64 objects and 1024 points: the frames below are the densest it can
// carry, the last one mapping 64 x 64 points through each of the four sub-views.
class VideoViewFrameAllocationTest : public ::testing::TestWithParam<Workload> {};

TEST_P(VideoViewFrameAllocationTest, DewarpedFramesWithAnalyticsAllocateNothing) {
  const Workload& w = GetParam();
  CountingHeap heap;
  rhi::Device* device = rhi::createDevice(&heap, {});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(&heap, device, 0);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(&heap, processing);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = 512;
  desc.height = 512;
  rhi::Texture* picture = rhi::createTexture(device, desc);

  auto vca = std::make_unique<video::VcaShapeList>();
  fillFrame(w, vca.get());
  viewtest::FakeViewVideo video;
  video.setPicture(512, 512);
  video.vcaFrame = vca.get();

  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  video::VCADisplay overlay;
  overlay.setEnabled(true);
  dewarp.setCompositingTarget(nullptr, device, processing, stage);
  control.setVideo(&video);
  control.addLayer(&overlay, 0);
  control.addLayer(&dewarp, 4);
  dewarp.setEnabled(true);
  control.setInstanceList(dewarp.instanceList());
  dewarp.setViewMode(video::DVM_Sectors2x2);
  const UISize size{320, 240};
  control.layout(size);

  video::VideoViewDrawStyleDefault style;
  viewtest::CountingCanvas canvas;
  style.setCanvas(&canvas);
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {512, 512}, picture, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
  auto frame = [&] {
    control.updateFrame(0.016f);
    control.update(size, record);
    control.draw(&style, record);
    processing->processInputs();
  };
  frame();  // makes the compositing target
  frame();

  // The count sees the program's allocations.
  const uint64_t probe = allocations.load();
  std::string text(100, 'x');
  ASSERT_GT(allocations.load(), probe);

  // Each frame takes four job records of the stage and gives them back; a record given back twice
  // would outgrow the stage's free list, which comes from the counted heap, within these frames.
  const uint32_t frames = gfx::ImageProcessingDewarp::MAX_DEWARP_JOBS / 4 + 4;
  const uint64_t before = allocations.load();
  const uint64_t heapBefore = heap.count.load();
  for (uint32_t i = 0; i < frames; ++i) {
    canvas.clips = canvas.bitmaps = canvas.primitives = canvas.polygons = 0;
    frame();
  }
  EXPECT_EQ(allocations.load() - before, 0u) << w.name;
  EXPECT_EQ(heap.count.load() - heapBefore, 0u) << w.name;
  EXPECT_EQ(canvas.bitmaps, 4u);  // each sub-view draws its part of the target
  // Each object in each sub-view: its outline (two strokes) or an arrow (one polygon).
  EXPECT_EQ(canvas.polygons + canvas.primitives / 2, 4u * w.objects) << w.name;

  control.setInstanceList(nullptr);
  dewarp.releaseCompositing();
  rhi::destroyTexture(picture);
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessing(processing);
  rhi::destroyDevice(device);
}

INSTANTIATE_TEST_SUITE_P(Frames, VideoViewFrameAllocationTest,
                         ::testing::Values(Workload{"64 objects of 16 points", 64, 16, 16},
                                           Workload{"16 objects of 64 points", 16, 64, 64},
                                           Workload{"64 objects of 64 points", 64, 64, 15}),
                         [](const ::testing::TestParamInfo<Workload>& info) {
                           return std::to_string(info.param.objects) + "x" +
                                  std::to_string(info.param.pointsEach);
                         });

}  // namespace
