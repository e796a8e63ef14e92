#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace {

// The modals scene written headless by the gallery: a dimmed modal over the content, a drag
// image over the drop target and the first-responder popup above the modal's field.
class UiGalleryModalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_modals_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "modals", "--png", png_.c_str(), nullptr};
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
  // Whether the pixel is the colour, each channel within 3.
  bool near(int x, int y, int r, int g, int b) const {
    const uint32_t p = pixel(x, y);
    const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                        static_cast<int>(p & 0xFF)};
    const int want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      if (got[i] - want[i] > 3 || want[i] - got[i] > 3) return false;
    }
    return true;
  }
  int count(int x0, int y0, int x1, int y1, int r, int g, int b) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += near(x, y, r, g, b);
    }
    return n;
  }

  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};

TEST_F(UiGalleryModalsTest, ContentIsDarkenedUnderTheDimmingView) {
  // The swatch (204, 102, 51) and the source tile (51, 153, 77) at 80 % under black at 20 %.
  EXPECT_TRUE(near(100, 150, 163, 82, 41)) << std::hex << pixel(100, 150);
  EXPECT_TRUE(near(100, 440, 41, 122, 61)) << std::hex << pixel(100, 440);
  // The modal's own white panel is not dimmed.
  EXPECT_TRUE(near(600, 380, 255, 255, 255)) << std::hex << pixel(600, 380);
}

TEST_F(UiGalleryModalsTest, TheDragImageFliesAboveTheDimmedTarget) {
  // The screenshot of the source tile, over the target, at full strength.
  EXPECT_GT(count(810, 430, 910, 490, 51, 153, 77), 5000);
}

TEST_F(UiGalleryModalsTest, ThePopupSitsAboveTheFocusedField) {
  // The callout's fill (162, 186, 210) just above the field at (342, 270).
  EXPECT_GT(count(510, 239, 654, 268, 162, 186, 210), 1500);
  EXPECT_EQ(count(0, 0, 1024, 230, 162, 186, 210), 0);
}

}  // namespace
