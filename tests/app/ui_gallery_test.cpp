#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace {

// The controls scene written headless by the gallery, and a few of its pixels.
class UiGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_controls_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "controls", "--png", png_.c_str(), nullptr};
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
  // Pixels of the rectangle within 24 of the colour in each channel.
  int count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        bool near = true;
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>((p >> shift) & 0xFF);
          const int b = static_cast<int>((rgb >> shift) & 0xFF);
          near = near && (a - b < 24 && b - a < 24);
        }
        n += near;
      }
    }
    return n;
  }

  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};

TEST_F(UiGalleryTest, ControlsSceneShowsItsPieces) {
  EXPECT_EQ(cairo_image_surface_get_width(surface_), 1024);
  EXPECT_EQ(cairo_image_surface_get_height(surface_), 600);
  EXPECT_EQ(pixel(1000, 590), 0xFFFFFFu);
  // The focused field: its border and a selection in palette 21.
  EXPECT_GT(count(600, 50, 601, 82, 0x39C0FF), 20);
  EXPECT_GT(count(640, 52, 700, 80, 0x39C0FF), 200);
  // The password field draws mask glyphs in its text area, the cut label its text.
  EXPECT_GT(144 * 24 - count(636, 104, 780, 128, 0xFFFFFF), 30);
  EXPECT_GT(200 * 20 - count(20, 50, 220, 70, 0xFFFFFF), 100);
}

}  // namespace
