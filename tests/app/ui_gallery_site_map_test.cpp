#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "ui/core/style/ui_style.h"

extern char** environ;

namespace {

// The site map scene written headless by the gallery (it starts the tile proxy on loopback), and
// the pixels of its pins, badge and callout.
class UiGallerySiteMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_site_map_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "site-map", "--png", png_.c_str(), nullptr};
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
  // Pixels of the rectangle within 12 of the colour in each channel.
  int count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        bool near = true;
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>((p >> shift) & 0xFF);
          const int b = static_cast<int>((rgb >> shift) & 0xFF);
          near = near && (a - b < 12 && b - a < 12);
        }
        n += near;
      }
    }
    return n;
  }

  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};

TEST_F(UiGallerySiteMapTest, ShowsPinsABadgeAndACalloutInsideThePage) {
  // The page fills the tab right of the list and between the header bars; nothing outside.
  EXPECT_EQ(count(0, 0, 250, 600, 0xFFFFFF), 250 * 600);
  EXPECT_EQ(count(250, 540, 1024, 600, 0xFFFFFF), 774 * 60);
  // The group badge of the two docks: palette colour 21 and its darker rims.
  EXPECT_GT(count(250, 60, 1024, 540, 0x39C0FF), 150);
  // The callout's log-on button in palette colour 32, about 35 px square.
  EXPECT_GT(count(250, 60, 1024, 540, 0x0081C7), 800);
  // The warehouse's pin core in tag colour 6: a hexagon of radius 10, about 260 px.
  const UIColor* c = UIStyle::tagColor(6);
  const auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  EXPECT_GT(count(250, 60, 1024, 540, byte(c->r) << 16 | byte(c->g) << 8 | byte(c->b)), 200);
}

}  // namespace
