#include "build_paths.h"

#include <SDL.h>
#include <lodepng.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/xvfb_display.h"
#include "surface_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(RenderSystemTest, ResizeKeepsOrRemakesTheSurface) {
  RenderSystem render;
  EXPECT_EQ(render.getSurface(), nullptr);
  render.resize(20, 10, 96, 96);
  cairo_surface_t* first = render.getSurface();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(render.getPixelWidth(), 20u);
  EXPECT_EQ(render.getPixelHeight(), 10u);
  const struct {
    const char* name;
    float width, height, dpi;
    bool sameSurface;
    uint32_t pixelWidth;
    float scale;
  } steps[] = {
      {"minimised keeps the buffers", 0, 0, 96, true, 20, 1.0f},
      {"the same size keeps them and takes the new scale", 20, 10, 192, true, 20, 2.0f},
      {"a new size makes a new surface", 30, 10, 96, false, 30, 1.0f},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    cairo_surface_t* before = render.getSurface();
    render.resize(step.width, step.height, step.dpi, step.dpi);
    EXPECT_EQ(render.getSurface() == before, step.sameSurface);
    EXPECT_EQ(render.getPixelWidth(), step.pixelWidth);
    EXPECT_EQ(render.getScale(), step.scale);
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(render.getSurface(), &sx, &sy);
    EXPECT_EQ(sx, step.scale);
  }
  EXPECT_EQ(render.maxTextureWidth(), RenderSystem::MAX_TEXTURE_SIZE);
  EXPECT_EQ(render.maxTextureHeight(), 16384u);
  EXPECT_FALSE(render.nv12RenderTargetsSupported());
  EXPECT_FALSE(render.present());
}

// A virtual X server of our own for the window, on a display number of this process.
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakes::XvfbDisplay::installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (xvfb_.name().empty()) {
      ASSERT_TRUE(xvfb_.start(160, 120)) << "Xvfb did not start";
    }
    // The software renderer: the same streaming-texture path without a GL driver of the machine.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
    // Neither SDL nor the server is stopped: quitting SDL unloads the X libraries it opened, and
    // LeakSanitizer could then no longer tell their process-lifetime allocations from ours; and SDL
    // stays connected, so its server must outlive every later test of this process that uses video.
  }

  // The root window as RGBA rows, through ImageMagick's import; empty when it cannot be taken.
  std::vector<uint8_t> screenshot(unsigned* width, unsigned* height, const fs::path& file) {
    const std::string command = "import -display " + xvfb_.name() + " -window root png:" + file.string() + " 2>/dev/null";
    std::vector<uint8_t> pixels;
    if (std::system(command.c_str()) != 0) return pixels;
    unsigned char* data = nullptr;
    if (lodepng_decode32_file(&data, width, height, file.c_str()) == 0)
      pixels.assign(data, data + static_cast<size_t>(*width) * *height * 4);
    free(data);
    return pixels;
  }

  static inline fakes::XvfbDisplay xvfb_;  // for the whole process, see TearDown
  SDL_Window* window_ = nullptr;
};

TEST_F(XvfbTest, PresentedFrameIsWhatTheSurfaceHolds) {
  window_ = SDL_CreateWindow("render", 10, 20, 64, 48, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
  ASSERT_NE(window_, nullptr) << SDL_GetError();
  RenderSystem render;
  // Sized before the window exists, as a program that lays out first does: the window still gets
  // the texture it presents through.
  render.resize(64, 48, 96.0f, 96.0f);
  render.init(window_);
  ASSERT_EQ(render.getPixelWidth(), 64u);
  ASSERT_EQ(render.getPixelHeight(), 48u);
  UIDrawContextImpl* context = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
  context->attachTarget(render, nullptr);
  const uint32_t pixels[2] = {64, 48};
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);

  const fs::path file = fs::path(VIRESKA_BINARY_DIR) / "tests" / "app" / "render_system_screenshot.png";
  std::vector<uint8_t> shot;
  unsigned width = 0, height = 0;
  bool same = false;
  // The server shows the frame once it has handled the upload; a few frames give it the time.
  for (int frame = 0; frame < 20 && !same; ++frame) {
    SDL_PumpEvents();
    context->prepareFrame(0.0f, pixels, 1.0f);
    render.beginDraw({0.0f, 0.0f, 1.0f, 1.0f});
    context->fillRect({8, 8, 40, 30}, {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    context->strokeRect({44, 4, 60, 44}, {0.0f, 1.0f, 0.0f, 1.0f}, 2.0f);
    render.endDraw();
    EXPECT_FALSE(render.present());
    shot = screenshot(&width, &height, file);
    ASSERT_FALSE(shot.empty()) << "no screenshot";
    same = true;
    for (int py = 0; py < 48 && same; ++py) {
      for (int px = 0; px < 64 && same; ++px) {
        const uint8_t* s = &shot[(static_cast<size_t>(y + py) * width + x + px) * 4];
        cairo_surface_t* surface = render.getSurface();
        const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             py * cairo_image_surface_get_stride(surface))[px];
        same = s[0] == ((p >> 16) & 0xFF) && s[1] == ((p >> 8) & 0xFF) && s[2] == (p & 0xFF);
      }
    }
  }
  EXPECT_TRUE(same) << "the screen differs from the surface; see " << file;
  // The drawing is really there: red inside the filled rectangle, blue around it.
  const uint8_t* red = &shot[(static_cast<size_t>(y + 20) * width + x + 20) * 4];
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[2], 0);
  const uint8_t* blue = &shot[(static_cast<size_t>(y + 2) * width + x + 2) * 4];
  EXPECT_EQ(blue[2], 255);
  EXPECT_EQ(blue[0], 0);

  // A lost target only makes the texture again.
  render.onRenderTargetsReset();
  EXPECT_FALSE(render.present());
  UIDrawContextImpl::destroy(context);
}

}  // namespace
