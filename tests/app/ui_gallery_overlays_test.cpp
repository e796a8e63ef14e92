#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace {

// A scene of the overlays written headless by the gallery, and a few of its pixels.
class UiGalleryOverlaysTest : public ::testing::Test {
 protected:
  void draw(const char* scene) {
    png_ = std::string("/tmp/ui_gallery_") + scene + "_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", scene, "--png", png_.c_str(), nullptr};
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
    if (!png_.empty()) ::unlink(png_.c_str());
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

TEST_F(UiGalleryOverlaysTest, PopoversSceneShowsPanelsArrowsFlyoutAndNotifications) {
  draw("popovers");
  if (!surface_) return;
  // The upper-left popover's panel below its source, its arrow in the strip between them.
  EXPECT_GT(count(30, 90, 180, 140, 0xF9F9F9), 5000);
  EXPECT_GT(count(80, 70, 100, 75, 0xF9F9F9), 20);
  EXPECT_LT(count(20, 70, 40, 75, 0xF9F9F9), 5);  // beside the arrow: the scene's background
  // The lower-right popover above its source.
  EXPECT_GT(count(840, 460, 1000, 520, 0xF9F9F9), 4000);
  // The open flyout's white panel and a notification's dark band at the right.
  EXPECT_GT(count(290, 45, 430, 170, 0xFFFFFF), 10000);
  EXPECT_GT(count(726, 102, 1020, 148, 0x303133) + count(726, 102, 1020, 148, 0x787878), 5000);
}

TEST_F(UiGalleryOverlaysTest, HelpSceneShowsMarkersAndAnOpenText) {
  draw("help");
  if (!surface_) return;
  // The devices panel's marker: a white disc with the icon, its anchor dot above it.
  EXPECT_GT(count(62, 82, 92, 112, 0xFFFFFF), 150);
  EXPECT_GT(count(56, 46, 64, 54, 0xFFFFFF), 20);
  // The open help text in its white document.
  EXPECT_GT(count(590, 390, 980, 490, 0xFFFFFF), 20000);
}

}  // namespace
