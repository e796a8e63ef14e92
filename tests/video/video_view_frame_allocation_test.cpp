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

TEST(VideoViewFrameAllocationTest, ADewarpedFrameWithAnalyticsAllocatesNothing) {
  CountingHeap heap;
  rhi::Device* device = rhi::createDevice(&heap, {});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(&heap, device, 0);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(&heap, processing);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = 512;
  desc.height = 512;
  rhi::Texture* picture = rhi::createTexture(device, desc);

  // The analytics list holds at most 64 objects and 1024 points: 64 objects of 16 points.
  auto vca = std::make_unique<video::VcaShapeList>();
  *vca = {};
  for (uint32_t i = 0; i < video::VcaShapeList::MAX_OBJECTS; ++i) {
    video::VcaObject& o = vca->objects[vca->objectCount++];
    o = {};
    o.id = i;
    const float x = 0.1f + 0.012f * static_cast<float>(i);
    o.x0 = x;
    o.y0 = 0.3f;
    o.x1 = x + 0.01f;
    o.y1 = 0.4f;
    o.firstCoordinate = 2 * vca->pointCount;
    o.pointCount = 16;
    for (int k = 0; k < 16; ++k) {
      vca->points[vca->pointCount++] = {x + 0.01f * static_cast<float>(k % 2), 0.3f + 0.1f * static_cast<float>(k) / 15};
    }
  }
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
  control.layout({800, 600});

  video::VideoViewDrawStyleDefault style;
  viewtest::CountingCanvas canvas;
  style.setCanvas(&canvas);
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {512, 512}, picture, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
  auto frame = [&] {
    control.updateFrame(0.016f);
    control.update({800, 600}, record);
    control.draw(&style, record);
  };
  frame();  // makes the compositing target
  processing->processInputs();
  frame();
  processing->processInputs();

  // The count sees the program's allocations.
  const uint64_t probe = allocations.load();
  std::string text(100, 'x');
  ASSERT_GT(allocations.load(), probe);

  const uint64_t before = allocations.load();
  const uint64_t heapBefore = heap.count.load();
  frame();
  EXPECT_EQ(allocations.load() - before, 0u);
  EXPECT_EQ(heap.count.load() - heapBefore, 0u);
  EXPECT_EQ(canvas.bitmaps, 3 * 4u);  // each sub-view draws its part of the target
  EXPECT_GT(canvas.polygons + canvas.primitives, 0u);

  control.setInstanceList(nullptr);
  dewarp.releaseCompositing();
  rhi::destroyTexture(picture);
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessing(processing);
  rhi::destroyDevice(device);
}

}  // namespace
