#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace {

// The lists scene written headless by the gallery, and the pixels of its pieces.
class UiGalleryListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = "/tmp/ui_gallery_lists_" + std::to_string(::getpid()) + ".png";
    const std::string gallery = VIRESKA_BINARY_DIR "/tools/ui-gallery/ui-gallery";
    if (::access(gallery.c_str(), X_OK) != 0) GTEST_SKIP() << "ui-gallery is not built";
    const char* argv[] = {gallery.c_str(), "--scene", "lists", "--png", png_.c_str(), nullptr};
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

TEST_F(UiGalleryListsTest, ListsSceneShowsItsPieces) {
  // Row 1 highlighted, row 2 selected.
  EXPECT_EQ(pixel(150, 60), 0xA2BAD2u);
  EXPECT_EQ(pixel(150, 130), 0x628CB2u);
  // The dragged row's slot: the indicator's left border in palette 21.
  EXPECT_EQ(pixel(10, 250), 0x39C0FFu);
  EXPECT_EQ(pixel(60, 240), 0xFFFFFFu);
  // The honeycomb: the first row starts at the left, the second one shifted right.
  EXPECT_NE(pixel(330, 260), 0xFFFFFFu);
  EXPECT_EQ(pixel(330, 360), 0xFFFFFFu);
  EXPECT_NE(pixel(400, 360), 0xFFFFFFu);
  // The document's rule and its picture (a green field under a sky).
  EXPECT_EQ(pixel(800, 317), 0x222222u);
  EXPECT_EQ(pixel(840, 405), 0x2E8B3Cu);
}

}  // namespace
