// Draws the program's pictures into <out>/images at build time: the start screen's background,
// the maker's and the cloud portal's logos and the window icon. A picture named without an
// extension is drawn once per display scale as "<name>@NNN.png", the form the graphics context
// picks by the window's scale; the background has one size only.
//
// Usage: draw_images <out-folder>
#include <cairo.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kScalePercents[] = {100, 125, 140, 180, 200};
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kNight = {0x11 / 255.0, 0x2D / 255.0, 0x44 / 255.0};
constexpr Rgb kDeepBlue = {0x04 / 255.0, 0x5D / 255.0, 0x8C / 255.0};
constexpr Rgb kBrand = {0x00 / 255.0, 0x81 / 255.0, 0xC7 / 255.0};
constexpr Rgb kSky = {0x39 / 255.0, 0xC0 / 255.0, 0xFF / 255.0};
constexpr Rgb kWhite = {1.0, 1.0, 1.0};

void setColor(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// A hexagon with a vertex at the top, the start screen's tile shape.
void hexagonPath(cairo_t* cr, double cx, double cy, double radius) {
  for (int i = 0; i < 6; ++i) {
    const double a = (i * 60.0 - 90.0) * kPi / 180.0;
    const double x = cx + radius * std::cos(a);
    const double y = cy + radius * std::sin(a);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_close_path(cr);
}

// A cloud of three lobes on a flat base, inside the box (x, y, w, h).
void cloudPath(cairo_t* cr, double x, double y, double w, double h) {
  const double base = y + h;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w * 0.27, base - h * 0.30, h * 0.30, kPi * 0.5, kPi * 1.5);
  cairo_arc(cr, x + w * 0.47, base - h * 0.58, h * 0.40, kPi * 1.05, kPi * 1.85);
  cairo_arc(cr, x + w * 0.74, base - h * 0.36, h * 0.36, kPi * 1.25, kPi * 0.5);
  cairo_close_path(cr);
}

void drawText(cairo_t* cr, const char* text, double x, double baseline, double size, cairo_font_weight_t weight) {
  cairo_select_font_face(cr, "Inter", CAIRO_FONT_SLANT_NORMAL, weight);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text);
}

// The maker's wordmark, 108 x 24: a small hexagon and the name in white.
void drawMakerLogo(cairo_t* cr) {
  hexagonPath(cr, 11, 12, 11);
  setColor(cr, kSky);
  cairo_fill(cr);
  hexagonPath(cr, 11, 12, 5);
  setColor(cr, kNight);
  cairo_fill(cr);
  setColor(cr, kWhite);
  drawText(cr, "TAVIK", 28, 19, 19, CAIRO_FONT_WEIGHT_BOLD);
}

// The cloud portal's logo on a cloud tile, 120 x 40: a cloud and the portal's name in white.
void drawPortalLogoSmall(cairo_t* cr) {
  // A white cloud outlined and a dark name, so that it shows on the white account rows as well as
  // on a cloud site's coloured tile.
  cloudPath(cr, 3, 6, 42, 27);
  setColor(cr, kWhite);
  cairo_fill_preserve(cr);
  setColor(cr, kNight);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  drawText(cr, "Farlink", 50, 27, 18, CAIRO_FONT_WEIGHT_BOLD);
}

// The portal's cloud alone, 32 x 32, for the site list's rows: dark on the selected row, white
// (inverted) on the others.
void drawPortalLogoTiny(cairo_t* cr, const Rgb& color) {
  cloudPath(cr, 1, 6, 30, 20);
  setColor(cr, color);
  cairo_fill(cr);
}

// The window icon, 64 x 64: a blue hexagon with a camera lens.
void drawWindowIcon(cairo_t* cr) {
  hexagonPath(cr, 32, 32, 31);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 64);
  cairo_pattern_add_color_stop_rgb(gradient, 0, kSky.r, kSky.g, kSky.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, kBrand.r, kBrand.g, kBrand.b);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  cairo_arc(cr, 32, 32, 16, 0, 2 * kPi);
  setColor(cr, kNight);
  cairo_fill(cr);
  cairo_arc(cr, 32, 32, 9, 0, 2 * kPi);
  setColor(cr, kDeepBlue);
  cairo_fill(cr);
  cairo_arc(cr, 28, 28, 3.5, 0, 2 * kPi);
  setColor(cr, kWhite, 0.85);
  cairo_fill(cr);
}

// The start screen's background, 1024 x 400: a dark gradient under a faint honeycomb.
void drawBackground(cairo_t* cr) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 400);
  cairo_pattern_add_color_stop_rgb(gradient, 0, kDeepBlue.r * 0.55, kDeepBlue.g * 0.55, kDeepBlue.b * 0.55);
  cairo_pattern_add_color_stop_rgb(gradient, 1, kNight.r, kNight.g, kNight.b);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  const double radius = 48.0;
  const double dx = radius * std::sqrt(3.0);
  const double dy = radius * 1.5;
  cairo_set_line_width(cr, 1.0);
  for (int row = 0; row * dy < 400 + radius; ++row) {
    for (int col = -1; col * dx < 1024 + dx; ++col) {
      const double cx = col * dx + (row % 2 ? dx / 2 : 0.0);
      hexagonPath(cr, cx, row * dy, radius - 2);
      // Brighter towards the middle, so the edges fade into the frame.
      const double fade = 1.0 - std::fabs(cx - 512.0) / 600.0;
      setColor(cr, kSky, 0.03 + 0.05 * (fade > 0 ? fade : 0));
      cairo_stroke(cr);
    }
  }
}

bool writePicture(const std::string& path, int width, int height, double scale, void (*draw)(cairo_t*)) {
  const int pixelWidth = static_cast<int>(std::lround(width * scale));
  const int pixelHeight = static_cast<int>(std::lround(height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  draw(cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) std::fprintf(stderr, "draw_images: cannot write %s\n", path.c_str());
  return written;
}

bool writeScaled(const std::string& folder, const char* name, int width, int height, void (*draw)(cairo_t*)) {
  for (int percent : kScalePercents) {
    char file[128];
    std::snprintf(file, sizeof(file), "/%s@%d.png", name, percent);
    if (!writePicture(folder + file, width, height, percent / 100.0, draw)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_images <out-folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/images";
  if (::mkdir(argv[1], 0755) != 0 && errno != EEXIST) return 1;
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return 1;
  const bool ok = writePicture(folder + "/siteselection-background.png", 1024, 400, 1.0, drawBackground) &&
                  writeScaled(folder, "tavik-logo", 108, 24, drawMakerLogo) &&
                  writeScaled(folder, "ovt-logo-small", 120, 40, drawPortalLogoSmall) &&
                  writeScaled(folder, "ovt-logo-tiny", 32, 32, [](cairo_t* cr) { drawPortalLogoTiny(cr, kNight); }) &&
                  writeScaled(folder, "ovt-logo-tiny-inv", 32, 32, [](cairo_t* cr) { drawPortalLogoTiny(cr, kWhite); }) &&
                  writeScaled(folder, "vireska-icon", 64, 64, drawWindowIcon);
  return ok ? 0 : 1;
}
