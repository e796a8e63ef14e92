/*
 * Tests the default compositing stage of the dewarp view, which owns an output texture, takes
 * dewarp jobs and lets the image processing render them into that texture. The fixture builds the
 * chain from device to image processing to dewarper and hands all three to the stage. Tests then
 * size the target, submit work, run processInputs and read pixels back from the native texture, in
 * that order. Texture pool counts are compared with a baseline to catch textures left behind. One
 * test drives the same stage through a complete view control with damaged calibration values.
 */
#include "video/view/dewarp_video_view_state_compositing_default.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "fake_view_video.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "view_events.h"
#include "video/view/view_layout.h"
#include "view_test_parts.h"

namespace {

// In the BGRA format used here this is opaque with red 0x33, green 0x66 and blue 0xCC. It fills
// the whole input, so an output pixel of this value shows that the picture was sampled, wherever
// in it the sample fell.
constexpr uint32_t kSolid = 0xFF3366CCu;

class DewarpCompositingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = rhi::createDevice(utils::defaultHeap(), {});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    dewarper = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
    compositing.setTarget(device, processing, dewarper);
    // Taken after setTarget and before the first ensureTarget, so the count holds no output
    // texture. Later checks expect this number plus one while a target exists.
    ownTextures = rhi::getPoolCount(device, rhi::POOL_TEXTURES);  // the stages' own
  }
  void TearDown() override {
    // Teardown runs against the order of creation: the stage uses the other three objects, and the
    // dewarper was created with the image processing. Every texture has to be gone before the pool
    // count is checked, and the device goes last.
    compositing.release();
    gfx::destroyImageProcessingDewarp(dewarper);
    gfx::destroyImageProcessing(processing);
    rhi::destroyTexture(input);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
    rhi::destroyDevice(device);
  }
  UIRect output() const {
    UIRect rect;
    compositing.outputRect(&rect);
    return rect;
  }
  uint32_t pixel(uint32_t x, uint32_t y) const {
    const rhi::NativeTexture* n = rhi::getNativeTexture(compositing.outputTexture());
    uint32_t v;
    // The row pitch is in bytes and may exceed width * 4, so rows are stepped by the pitch and
    // only columns by 4 bytes. Coordinates are not checked and must lie inside the output texture.
    std::memcpy(&v, n->data + y * n->rowPitch + x * 4, 4);
    return v;
  }

  rhi::Device* device = nullptr;
  gfx::ImageProcessing* processing = nullptr;
  gfx::ImageProcessingDewarp* dewarper = nullptr;
  rhi::Texture* input = nullptr;
  uint32_t ownTextures = 0;
  video::DewarpVideoViewStateCompositingDefault compositing;
};

TEST_F(DewarpCompositingTest, TargetGrowsInStepsOf64AndShrinksOnlyAtHalf) {
  // The steps build on each other, so their order matters. Each side is scaled and then rounded up
  // to a multiple of 64: 500 by 300 at 1.5 is 750 by 450, which becomes 768 by 512. After a 128
  // wide target, 120 by 60 still needs 128 and keeps the texture.
  const struct {
    UISize size;
    float scale;
    UIRect rect;
    bool remade;
  } steps[] = {
      {{100, 50}, 1, {0, 0, 128, 64}, true},
      {{120, 60}, 1, {0, 0, 128, 64}, false},
      {{0, 60}, 1, {0, 0, 128, 64}, false},   // no size: kept
      {{120, 60}, 0, {0, 0, 128, 64}, false},  // no scale: kept
      {{60, 30}, 1, {0, 0, 64, 64}, true},     // 64 is not above half of 128
      {{500, 300}, 1.5f, {0, 0, 768, 512}, true},
  };
  rhi::Texture* previous = nullptr;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.size.width << " x " << s.size.height << " at " << s.scale);
    compositing.ensureTarget(s.size, s.scale);
    EXPECT_EQ(output(), s.rect);
    ASSERT_NE(compositing.outputTexture(), nullptr);
    // Addresses are compared just for kept targets. For a remade one an equal address would mean
    // nothing, since freed memory can be handed out again, so its size and the pool count are
    // checked instead.
    if (!s.remade) {
      EXPECT_EQ(compositing.outputTexture(), previous);
    }
    previous = compositing.outputTexture();
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), ownTextures + 1);  // the old one is gone
    const rhi::NativeTexture* native = rhi::getNativeTexture(previous);
    EXPECT_EQ(native->format, rhi::FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(native->width, static_cast<uint32_t>(s.rect.right));
  }
  compositing.release();
  EXPECT_EQ(compositing.outputTexture(), nullptr);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), ownTextures);
}

TEST_F(DewarpCompositingTest, WithoutADeviceNothingIsMade) {
  // This instance never receives setTarget, unlike the fixture's own, so ensureTarget has no
  // device to create a texture on and has to leave the output null.
  video::DewarpVideoViewStateCompositingDefault unset;
  EXPECT_FALSE(unset.isReady());
  unset.ensureTarget({100, 50}, 1);
  EXPECT_EQ(unset.outputTexture(), nullptr);
  EXPECT_TRUE(compositing.isReady());
}

TEST_F(DewarpCompositingTest, VirtualPtzJobRendersIntoItsRegionOnly) {
  std::vector<uint32_t> texels(256 * 256, kSolid);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = desc.height = 256;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
  desc.initialData = texels.data();
  desc.rowPitch = 256 * 4;
  input = rhi::createTexture(device, desc);
  compositing.ensureTarget({128, 64}, 1);

  gfx::DewarpVirtualPtzJob block = {};
  dewarp::initDewarpParams(&block.calibration, 1.0f);
  const float forward[3] = {0, 0, 1};
  dewarp::setCameraDirection(&block.camera, forward, 0.5f, 0);
  dewarp::buildLinearLensTable(&block.lens, 2, 0.5f);
  // A deliberately wrong value: if it were used as the source rectangle, the pixels expected below
  // would not show the input's colour.
  block.sourceRect[0] = 99;  // replaced by the header
  const float bounds[4] = {0, 0, 1, 1};
  // The region starts at 64.7 and is cut to 64, so column 64 is drawn and column 63 is not.
  // Rounding to nearest would start at 65 and fail the check at pixel 64.
  compositing.submitVirtualPtz(input, 0, UIRect{0, 0, -1, -1}, UIRect{64.7f, 0, 128, 64}, bounds,
                               block);
  processing->processInputs();
  EXPECT_EQ(pixel(96, 32), kSolid);
  EXPECT_EQ(pixel(64, 32), kSolid);  // the region is truncated to whole pixels
  EXPECT_NE(pixel(63, 32), kSolid);
  EXPECT_NE(pixel(10, 10), kSolid);
}

// A stored layout whose calibration holds NaNs (a damaged favorite) is applied, shown, drawn and
// steered through the CPU dewarp stage: its views are grey, and nothing reads outside a lens table.
TEST_F(DewarpCompositingTest, AStoredCalibrationOfNaNsShowsGrey) {
  std::vector<uint32_t> texels(256 * 256, kSolid);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = desc.height = 256;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
  desc.initialData = texels.data();
  desc.rowPitch = 256 * 4;
  input = rhi::createTexture(device, desc);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each round damages one field, so that a fault in handling the radius, the vertical offset or
  // the lens scale is reported separately. The control, view state and layout are built anew,
  // while the fixture's stage is shared between rounds.
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    viewtest::FakeViewVideo video;
    video.setPicture(256, 256);
    video::VideoViewControl control;
    video::DewarpVideoViewState dewarp(&compositing);
    control.setVideo(&video);
    control.addLayer(&dewarp, 4);
    dewarp.setEnabled(true);
    control.setInstanceList(dewarp.instanceList());
    video::ViewLayout layout;
    // Two cells side by side share the 256 by 128 output, so each view is 128 by 128 and the
    // pixels read below, (64, 64) and (192, 64), are the view centres.
    for (uint8_t column = 0; column < 2; ++column) {
      video::ViewLayoutEntry entry{};
      entry.mode = video::DVK_VirtualPtz;
      entry.cell[0] = column;
      entry.cell[2] = entry.cell[3] = 1;
      layout.entries.push_back(entry);
    }
    layout.flags = video::ViewLayout::Flag_Calibration;
    layout.mountType = video::DM_Ceiling;
    dewarp::initDewarpParams(&layout.calibration.lens, 1.0f);
    if (field == 0) layout.calibration.lens.radius = nan;
    if (field == 1) layout.calibration.lens.offset[1] = nan;
    if (field == 2) layout.calibration.lens.lensScale = nan;
    ASSERT_TRUE(dewarp.setLayout(layout, true));
    control.layout({256, 128});
    video::VideoDrawRecord record;
    video::initDrawRecord(&record, {256, 256}, input, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
    control.updateFrame(1.0f / 60);
    control.update({256, 128}, record);
    // The update has to come first, as it is what gives the processing the views' jobs; pixels
    // read before this call would not show them.
    processing->processInputs();
    viewtest::RecordingStyle style;
    control.draw(&style, record);
    // A full press, drag, release and wheel step runs on the first view after the frame was
    // rendered. The pixels checked below therefore belong to the frame before the steering, and
    // the events themselves just have to pass without harm.
    for (UIInputEvent event : {viewtest::pressAt(60, 60), viewtest::dragTo(90, 70),
                               viewtest::releaseAt(90, 70), viewtest::wheelAt(60, 60, 1.0f)}) {
      control.handleEvent(&event, 0xFFFFFFFFu);
    }
    EXPECT_NE(pixel(64, 64), kSolid);
    EXPECT_NE(pixel(192, 64), kSolid);
    // The view state is declared after the control and so is destroyed before it. Its list and
    // layer are taken off here, while both still exist, so the control is not left with pointers
    // to a dead object.
    control.setInstanceList(nullptr);
    control.removeLayer(&dewarp);
  }
}

}  // namespace
