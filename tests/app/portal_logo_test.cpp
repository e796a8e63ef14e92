// The cloud portal's logo as the build draws it, over the backgrounds it is shown on.
#include "build_paths.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Rgb {
  double r, g, b;
};

double luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// The share of the logo's opaque pixels that stand out from the background by more than a quarter
// of the luminance range, the logo composited over it.
double visibleShare(cairo_surface_t* logo, const Rgb& background) {
  const int w = cairo_image_surface_get_width(logo);
  const int h = cairo_image_surface_get_height(logo);
  const int stride = cairo_image_surface_get_stride(logo);
  const unsigned char* data = cairo_image_surface_get_data(logo);
  const double back = luminance(background.r, background.g, background.b);
  int opaque = 0;
  int visible = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      const double a = ((p >> 24) & 0xFF) / 255.0;
      if (a < 0.5) continue;
      ++opaque;
      // Premultiplied ARGB: the pixel over the background is colour + (1 - a) * background.
      const double r = ((p >> 16) & 0xFF) / 255.0 + (1 - a) * background.r;
      const double g = ((p >> 8) & 0xFF) / 255.0 + (1 - a) * background.g;
      const double b = (p & 0xFF) / 255.0 + (1 - a) * background.b;
      if (std::abs(luminance(r, g, b) - back) > 0.25) ++visible;
    }
  }
  return opaque ? static_cast<double>(visible) / opaque : 0.0;
}

// The account rows and the account type list are white; a cloud site's tile takes a tag colour.
TEST(PortalLogoTest, TheSmallLogoShowsOnTheAccountRowsAndOnEveryTileColour) {
  const std::string path = VIRESKA_BINARY_DIR "/data/images/ovt-logo-small@100.png";
  cairo_surface_t* logo = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(logo), CAIRO_STATUS_SUCCESS) << path;
  ASSERT_EQ(cairo_image_surface_get_format(logo), CAIRO_FORMAT_ARGB32);
  const struct {
    const char* where;
    Rgb colour;
  } backgrounds[] = {{"white row", {1.0, 1.0, 1.0}},        {"tag 1", {0.102, 0.737, 0.612}},
                     {"tag 2", {0.204, 0.596, 0.859}},      {"tag 3", {0.608, 0.349, 0.714}},
                     {"tag 4", {0.945, 0.769, 0.059}},      {"tag 5", {0.902, 0.494, 0.133}},
                     {"tag 6", {0.906, 0.298, 0.235}}};
  for (const auto& b : backgrounds) EXPECT_GT(visibleShare(logo, b.colour), 0.1) << b.where;
  cairo_surface_destroy(logo);
}

}  // namespace
