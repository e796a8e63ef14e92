#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace {

// The dialogs scene written headless by the gallery: the bar colours of the dialog kinds, the
// button row and the watermark over a header.
class UiGalleryDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_dialogs_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "dialogs", "--png", png_.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, gallery.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    surface_ = cairo_image_surface_create_from_png(png_.c_str());
    ASSERT_EQ(cairo_surface_status(surface_), CAIRO_STATUS_SUCCESS);
  }
  void TearDown() override {
    if (surface_) cairo_surface_destroy(surface_);
    ::unlink(png_.c_str());
  }
  uint32_t pixel(int x, int y) const {
    const uint8_t* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Pixels of the rectangle within 3 of the colour in each channel.
  int count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        bool near = true;
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>((p >> shift) & 0xFF);
          const int b = static_cast<int>((rgb >> shift) & 0xFF);
          near = near && (a - b <= 3 && b - a <= 3);
        }
        n += near;
      }
    }
    return n;
  }

  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};

TEST_F(UiGalleryDialogsTest, BarsRowAndWatermark) {
  ASSERT_EQ(cairo_image_surface_get_width(surface_), 1024);
  // The kind-1 dialog at (10, 10): its bar in palette 8 beside the title, its button row in
  // palette 16 between the option and OK.
  EXPECT_EQ(pixel(450, 20), 0x045D8Cu);
  EXPECT_EQ(pixel(250, 190), 0xEEF2F3u);
  // The kind-3 dialog at (560, 10): the red bar of palette 14 left of the title, the header of
  // palette 13, and the watermark glyph over it in white at 30/255.
  EXPECT_EQ(pixel(640, 15), 0xB52323u);
  EXPECT_EQ(pixel(700, 150), 0xFF4343u);
  const uint32_t red = 0xFF4343;
  const uint32_t g = 0x43 + (0xFF - 0x43) * 30 / 255;
  const uint32_t markOverHeader = 0xFF0000 | (g << 8) | g;
  EXPECT_GT(count(854, 56, 1000, 155, markOverHeader), 1000);
  EXPECT_EQ(count(560, 56, 850, 155, markOverHeader), 0);
  EXPECT_GT(count(560, 56, 850, 155, red), 10000);
  // The two-page dialog's back button in the bar's colour, with its glyph.
  EXPECT_EQ(pixel(13, 313), 0x045D8Cu);
  EXPECT_GT(44 * 44 - count(11, 311, 55, 355, 0x045D8C), 50);
  // The navigation controller's clear bar: the back button in palette 32.
  EXPECT_EQ(pixel(455, 325), 0x0081C7u);
}

}  // namespace
