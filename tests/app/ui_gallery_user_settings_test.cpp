#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "ui/core/style/ui_style.h"

extern char** environ;

namespace {

uint32_t rgbOf(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  const auto channel = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The settings dialog scene written headless by the gallery: the dialog at (10, 10), 500 wide and
// 512 high, and its update row.
class UiGalleryUserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_user_settings_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "user-settings", "--png", png_.c_str(), nullptr};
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

  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};

TEST_F(UiGalleryUserSettingsTest, DialogSizeAndTheUpdateRow) {
  ASSERT_EQ(cairo_image_surface_get_width(surface_), 1024);
  // The button footer (palette 16) ends with the dialog's 512th row; the scene's white follows.
  EXPECT_EQ(pixel(260, 10 + 511), rgbOf(16));
  EXPECT_EQ(pixel(260, 10 + 512), rgbOf(6));
  // The row's items start at x 247: the checked toggle (palette 0), then 40 + 10 further on the
  // outline of "Check now" (palette 2) with white before it.
  EXPECT_EQ(pixel(252, 187), rgbOf(0));
  EXPECT_EQ(pixel(247 + 40 + 10, 192), rgbOf(2));
  EXPECT_EQ(pixel(247 + 40 + 8, 192), rgbOf(6));
}

}  // namespace
