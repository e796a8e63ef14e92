#pragma once

// A scene of the UI gallery written headless to a PNG, and its pixels.
#include "build_paths.h"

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

class GalleryPngTest : public ::testing::Test {
 protected:
  explicit GalleryPngTest(int tolerance = 24) : tolerance_(tolerance) {}
  void TearDown() override {
    if (surface_) cairo_surface_destroy(surface_);
    if (!png_.empty()) ::unlink(png_.c_str());
  }

  // Runs the gallery for the scene; skips when the gallery is not built.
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
  uint32_t pixel(int x, int y) const {
    const uint8_t* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // The palette colour as the PNG's 0xRRGGBB.
  static uint32_t rgbOf(int32_t id) {
    UIColor c;
    UIStyle::color(&c, id);
    const auto channel = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
  }
  // Pixels of the rectangle closer than the tolerance to the colour in each channel.
  int count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        bool near = true;
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>((p >> shift) & 0xFF);
          const int b = static_cast<int>((rgb >> shift) & 0xFF);
          near = near && (a - b < tolerance_ && b - a < tolerance_);
        }
        n += near;
      }
    }
    return n;
  }

  const int tolerance_;
  std::string png_;
  cairo_surface_t* surface_ = nullptr;
};
