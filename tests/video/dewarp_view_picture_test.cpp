// Presets of a synthetic fisheye picture through the dewarp views, the CPU dewarp stage and the
// Cairo draw context, compared with checked-in pictures. VIRESKA_WRITE_PICTURES=1 writes them
// anew (into the source tree) instead of comparing.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "fake_view_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_instance.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style_default.h"

namespace {

constexpr uint32_t SOURCE_SIZE = 1024;
// The checked-in pictures have this size too, and the comparison insists on it, so a change here
// means writing them anew.
constexpr uint32_t VIEW_WIDTH = 480;
constexpr uint32_t VIEW_HEIGHT = 320;
constexpr double PI = 3.14159265358979;

// An equidistant ceiling fisheye whose image circle touches the picture's edges: eight sectors of
// their own colour around the axis, three rings from it, grid lines every 15 degrees, black
// outside the circle.
std::vector<uint32_t> syntheticFisheye() {
  static const uint32_t SECTOR[8] = {0xD04040, 0xD09040, 0xC0C040, 0x50C050,
                                     0x40B0C0, 0x4060D0, 0x8050D0, 0xC050A0};
  std::vector<uint32_t> texels(SOURCE_SIZE * SOURCE_SIZE);
  const double c = SOURCE_SIZE / 2.0;
  for (uint32_t y = 0; y < SOURCE_SIZE; ++y) {
    for (uint32_t x = 0; x < SOURCE_SIZE; ++x) {
      // Half a pixel is added to measure from pixel centres. As the size is even, no pixel centre
      // falls on the axis itself.
      const double dx = x + 0.5 - c;
      const double dy = y + 0.5 - c;
      const double r = std::sqrt(dx * dx + dy * dy) / c;
      uint32_t colour = 0;
      if (r <= 1) {
        // Shifts the angle from -PI..PI to 0..2 PI so that it can index the sectors; the modulo
        // below folds a full turn back to sector 0.
        const double azimuth = std::atan2(dy, dx) + PI;
        // The angle grows linearly with the radius, which is what makes the lens equidistant: half
        // the radius is 45 degrees.
        const double angle = r * 90;  // degrees from the axis
        const int sector = static_cast<int>(azimuth / (PI / 4)) % 8;
        // On the rim the angle is 90 and 90 / 30 gives 3, hence the limit to ring 2. The rings are
        // shaded 1, 0.75 and 0.5.
        const int ring = std::min(2, static_cast<int>(angle / 30));
        const uint32_t base = SECTOR[sector];
        const double shade = 1.0 - 0.25 * ring;
        const double gridAngle = std::fmod(angle, 15.0);
        const double gridAzimuth = std::fmod(azimuth * 180 / PI, 15.0);
        // The tolerance in azimuth grows towards the axis so that radial lines keep their width in
        // pixels: 0.4 degrees at the rim, 0.8 at 45. Below about 2.4 degrees it exceeds the
        // 15-degree spacing and the centre is a white spot.
        if (gridAngle < 0.4 || gridAzimuth < 0.4 * 90 / std::max(angle, 1.0)) {
          colour = 0xFFFFFF;
        } else {
          // For example, pixel (767, 511) is about 44.9 degrees from the axis in sector 3 and ring
          // 1: 0x50C050 times 0.75 gives 0x3C903C.
          const uint32_t rr = static_cast<uint32_t>(((base >> 16) & 0xFF) * shade);
          const uint32_t gg = static_cast<uint32_t>(((base >> 8) & 0xFF) * shade);
          const uint32_t bb = static_cast<uint32_t>((base & 0xFF) * shade);
          colour = (rr << 16) | (gg << 8) | bb;
        }
      }
      // Each texel is opaque, also outside the circle. As a little-endian word, 0xAARRGGBB lies in
      // memory as B, G, R, A, matching the texture format used below.
      texels[y * SOURCE_SIZE + x] = 0xFF000000u | colour;
    }
  }
  return texels;
}

// The name serves twice: as the file name of the expected picture and as the suffix of the test's
// name.
struct PictureCase {
  uint32_t mode;
  const char* name;
};

class DewarpViewPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(DewarpViewPictureTest, PresetsMatchTheirPictures) {
  const PictureCase& c = GetParam();
  // Each of these three is built on the one before it, so the end of the test destroys them in the
  // opposite order.
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  const std::vector<uint32_t> texels = syntheticFisheye();
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = desc.height = SOURCE_SIZE;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
  desc.initialData = texels.data();
  desc.rowPitch = SOURCE_SIZE * 4;
  rhi::Texture* picture = rhi::createTexture(device, desc);
  ASSERT_NE(picture, nullptr);

  viewtest::FakeViewVideo video;
  video.setPicture(SOURCE_SIZE, SOURCE_SIZE);
  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  // The dewarp state gets the device and the stage before it is enabled and laid out, since its
  // sub-views are rendered through them into a shared target.
  dewarp.setCompositingTarget(nullptr, device, processing, stage);
  control.setVideo(&video);
  control.addLayer(&dewarp, 4);
  dewarp.setEnabled(true);
  control.setInstanceList(dewarp.instanceList());
  ASSERT_TRUE(dewarp.setViewMode(c.mode));
  control.layout({VIEW_WIDTH, VIEW_HEIGHT});

  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {SOURCE_SIZE, SOURCE_SIZE}, picture, {0, 0, 1, 1}, nullptr, {}, 0,
                        1, 0);
  // The update hands the sub-views' dewarp work to the stage, and processing the inputs carries it
  // out. Both must come before the draw, which shows the finished target.
  control.update({VIEW_WIDTH, VIEW_HEIGHT}, record);
  processing->processInputs();

  std::string written;
  {
    // The render system lives in an inner scope together with the surface it owns, so the pixels
    // must be compared before the scope ends.
    RenderSystem render;
    render.resize(VIEW_WIDTH, VIEW_HEIGHT, 96.0f, 96.0f);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, nullptr);
    UIDrawContextImpl* draw = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
    draw->attachTarget(render, graphics.get());
    const uint32_t pixels[2] = {VIEW_WIDTH, VIEW_HEIGHT};
    draw->prepareFrame(0, pixels, 1.0f);
    render.beginDraw({0, 0, 0, 1});
    draw->beginDisplay(UIRect::none());
    CanvasAdaptor canvas(draw);
    video::VideoViewDrawStyleDefault style;
    style.setCanvas(&canvas);
    control.draw(&style, record);
    draw->endDraw();
    render.endDraw();

    cairo_surface_t* surface = render.getSurface();
    // Cairo needs a flush before the surface's memory is read directly; otherwise pending drawing
    // might be absent from it.
    cairo_surface_flush(surface);
    const std::string path = std::string(VIRESKA_TEST_DATA_DIR) + "/dewarp_view/" + c.name + ".png";
    if (std::getenv("VIRESKA_WRITE_PICTURES")) {
      ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
      written = path;
    } else {
      cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
      // Cairo returns an error surface rather than null when a file can't be read, so the status
      // is what tells a missing picture.
      ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path;
      ASSERT_EQ(cairo_image_surface_get_width(golden), static_cast<int>(VIEW_WIDTH));
      ASSERT_EQ(cairo_image_surface_get_height(golden), static_cast<int>(VIEW_HEIGHT));
      const unsigned char* a = cairo_image_surface_get_data(surface);
      const unsigned char* b = cairo_image_surface_get_data(golden);
      // Rows may be padded, and differently in the two surfaces, so each is addressed by its own
      // stride.
      const int strideA = cairo_image_surface_get_stride(surface);
      const int strideB = cairo_image_surface_get_stride(golden);
      uint32_t different = 0;
      for (uint32_t y = 0; y < VIEW_HEIGHT; ++y) {
        for (uint32_t x = 0; x < VIEW_WIDTH * 4; ++x) {
          // Compares single channel bytes, which are promoted to int before the subtraction, so
          // the difference may be negative. A deviation of up to 16 per channel is accepted.
          if (std::abs(a[y * strideA + x] - b[y * strideB + x]) > 16) {
            ++different;
            // Jumps to the pixel's last byte and lets the loop step on: at x = 5, in pixel 1, this
            // gives 7, and the next pass starts pixel 2 at 8.
            x = (x / 4 + 1) * 4 - 1;  // one count per pixel
          }
        }
      }
      // A few pixels along edges may round the other way.
      EXPECT_LE(different, VIEW_WIDTH * VIEW_HEIGHT / 200) << c.name;
      cairo_surface_destroy(golden);
    }
    // The draw context goes before the render system it is attached to, which ends with this
    // scope.
    UIDrawContextImpl::destroy(draw);
  }
  if (!written.empty()) std::printf("wrote %s\n", written.c_str());

  // The control lets go of the view list first, then the state gives up its compositing resources
  // while device and stage still exist.
  control.setInstanceList(nullptr);
  dewarp.releaseCompositing();
  rhi::destroyTexture(picture);
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessing(processing);
  rhi::destroyDevice(device);
}

// The stage's job records go back every frame: hundreds of frames later the views still render.
TEST(DewarpViewFramesTest, ManyFramesLaterTheSubViewsStillRender) {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  const std::vector<uint32_t> texels = syntheticFisheye();
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = desc.height = SOURCE_SIZE;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
  desc.initialData = texels.data();
  desc.rowPitch = SOURCE_SIZE * 4;
  rhi::Texture* picture = rhi::createTexture(device, desc);
  viewtest::FakeViewVideo video;
  video.setPicture(SOURCE_SIZE, SOURCE_SIZE);
  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  dewarp.setCompositingTarget(nullptr, device, processing, stage);
  control.setVideo(&video);
  control.addLayer(&dewarp, 4);
  dewarp.setEnabled(true);
  control.setInstanceList(dewarp.instanceList());
  dewarp.setViewMode(video::DVM_Sectors2x2);
  control.layout({128, 128});
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {SOURCE_SIZE, SOURCE_SIZE}, picture, {0, 0, 1, 1}, nullptr, {}, 0,
                        1, 0);
  // Running as many frames as the stage's job limit means that losing a single record per frame
  // would exhaust it before the last render.
  const uint32_t frames = gfx::ImageProcessingDewarp::MAX_DEWARP_JOBS;
  for (uint32_t i = 0; i < frames; ++i) {
    control.update({128, 128}, record);
    processing->processInputs();
  }
  const rhi::NativeTexture* out = rhi::getNativeTexture(dewarp.compositeOutput());
  ASSERT_NE(out, nullptr);
  // Wipes the target after the loop, so that pixels left from an earlier frame can't make the
  // final check pass.
  std::memset(out->data, 0, static_cast<size_t>(out->rowPitch) * out->height);
  control.update({128, 128}, record);
  processing->processInputs();
  uint32_t centre;
  // Pixel (32, 32) lies in the middle of the top-left quarter of a 128 x 128 target, well inside
  // the first sub-view. The copy avoids reading the bytes through a pointer of another type.
  std::memcpy(&centre, out->data + 32 * out->rowPitch + 32 * 4, 4);
  EXPECT_NE(centre, 0u);

  control.setInstanceList(nullptr);
  dewarp.releaseCompositing();
  rhi::destroyTexture(picture);
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessing(processing);
  rhi::destroyDevice(device);
}

// A video view dewarping the synthetic fisheye on graphics of its own.
struct DewarpedView {
  explicit DewarpedView(uint32_t mode) {
    device = rhi::createDevice(utils::defaultHeap(), {});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
    const std::vector<uint32_t> texels = syntheticFisheye();
    rhi::TextureDesc desc;
    desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
    desc.width = desc.height = SOURCE_SIZE;
    desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
    desc.initialData = texels.data();
    desc.rowPitch = SOURCE_SIZE * 4;
    picture = rhi::createTexture(device, desc);
    video.setPicture(SOURCE_SIZE, SOURCE_SIZE);
    dewarp.setCompositingTarget(nullptr, device, processing, stage);
    control.setVideo(&video);
    control.addLayer(&dewarp, 4);
    dewarp.setEnabled(true);
    control.setInstanceList(dewarp.instanceList());
    dewarp.setViewMode(mode);
    control.layout({VIEW_WIDTH, VIEW_HEIGHT});
    video::initDrawRecord(&record, {SOURCE_SIZE, SOURCE_SIZE}, picture, {0, 0, 1, 1}, nullptr, {},
                          0, 1, 0);
  }
  ~DewarpedView() {
    // This body runs before the members are destroyed, so the control and the dewarp state are
    // detached here while the device they use is still alive.
    control.setInstanceList(nullptr);
    dewarp.releaseCompositing();
    rhi::destroyTexture(picture);
    gfx::destroyImageProcessingDewarp(stage);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
  }
  // Renders complete frames without drawing them to a screen; the result stays in the composite
  // output.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      control.update({VIEW_WIDTH, VIEW_HEIGHT}, record);
      processing->processInputs();
    }
  }
  // Pixels of the sub-view's region in the target that differ from the other view's.
  uint32_t differences(DewarpedView& other, size_t index) {
    const auto* instance = static_cast<const video::DewarpViewInstance*>((*dewarp.instanceList())[index]);
    // The region is taken from this view and applied to both targets, so both views need the same
    // mode and size for the result to mean anything.
    const UIRect& r = instance->regionInTarget();
    const rhi::NativeTexture* a = rhi::getNativeTexture(dewarp.compositeOutput());
    const rhi::NativeTexture* b = rhi::getNativeTexture(other.dewarp.compositeOutput());
    uint32_t different = 0;
    for (uint32_t y = static_cast<uint32_t>(r.top); y < static_cast<uint32_t>(r.bottom); ++y) {
      // Adds one for a row with at least one differing byte. The result therefore counts rows,
      // from 0 up to the region's height, not single pixels.
      different += std::memcmp(a->data + y * a->rowPitch + static_cast<uint32_t>(r.left) * 4,
                               b->data + y * b->rowPitch + static_cast<uint32_t>(r.left) * 4,
                               4 * static_cast<size_t>(r.right - r.left)) != 0;
    }
    return different;
  }

  rhi::Device* device;
  gfx::ImageProcessing* processing;
  gfx::ImageProcessingDewarp* stage;
  rhi::Texture* picture;
  viewtest::FakeViewVideo video;
  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  video::VideoDrawRecord record;
};

// Each job record goes back to the stage once: after a change of mode every sub-view shows what
// the same sub-view of a view that started in that mode shows, frame after frame.
TEST(DewarpViewFramesTest, AfterAModeChangeEachSubViewShowsItsOwnPicture) {
  // Both directions are tried, so the list of sub-views is replaced from either kind of layout to
  // the other.
  const struct {
    uint32_t from, to;
  } changes[] = {
      {video::DVM_Combination, video::DVM_Sectors2x2},
      {video::DVM_Sectors2x2, video::DVM_Combination},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    DewarpedView changed(c.from);
    // Frames in the old mode put job records into use, so the switch happens with records that
    // have already been round the stage.
    changed.frames(3);
    // No layout call follows here, so the new sub-views have to get their places without one.
    ASSERT_TRUE(changed.dewarp.setViewMode(c.to));
    DewarpedView started(c.to);
    // A record handed back twice could be given to two sub-views in a later frame, so one matching
    // frame would not be enough.
    for (int round = 0; round < 3; ++round) {
      changed.frames(1);
      started.frames(1);
      ASSERT_EQ(changed.dewarp.instanceList()->size(), started.dewarp.instanceList()->size());
      // With a single sub-view there would be no other one whose picture it could show by mistake.
      ASSERT_GT(changed.dewarp.instanceList()->size(), 1u);
      for (size_t i = 0; i < changed.dewarp.instanceList()->size(); ++i) {
        // No tolerance is needed: both views send the same picture through the same processing, so
        // the rows must match byte for byte.
        EXPECT_EQ(changed.differences(started, i), 0u) << "rows of sub-view " << i << " in round " << round;
      }
    }
  }
}

// A new preset needs a picture of its name in the data folder, which a run in writing mode
// creates. Names become part of the test's name, so they may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Presets, DewarpViewPictureTest,
                         ::testing::Values(PictureCase{video::DVM_Sectors2x2, "sectors_2x2"},
                                           PictureCase{video::DVM_Panorama, "panorama"},
                                           PictureCase{video::DVM_Combination, "combination"}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
