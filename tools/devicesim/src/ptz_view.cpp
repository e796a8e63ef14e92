#include "ptz_view.h"

#include <algorithm>
#include <vector>

#include "devicesim/colour_bars.h"

namespace devicesim {

namespace {

constexpr uint16_t REST_TILT = 9000;   // (tilt + 90 degrees) in hundredths: level
constexpr uint16_t REST_ZOOM = 100;

// Resamples rows [0, rows) of one plane of width w from a copy of themselves.
void viewPlane(uint8_t* data, int stride, int w, int rows, double dx, double dy, double zoom) {
  if (w <= 0 || rows <= 0) {
    return;
  }
  std::vector<uint8_t> source(static_cast<size_t>(stride) * static_cast<size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    std::copy(data + y * stride, data + y * stride + w, source.begin() + y * stride);
  }
  const double cx = w / 2.0;
  const double cy = rows / 2.0;
  for (int y = 0; y < rows; ++y) {
    const int sy = std::clamp(static_cast<int>((y - cy) / zoom + cy + dy), 0, rows - 1);
    for (int x = 0; x < w; ++x) {
      int sx = static_cast<int>((x - cx) / zoom + cx + dx) % w;
      if (sx < 0) {
        sx += w;
      }
      data[y * stride + x] = source[static_cast<size_t>(sy * stride + sx)];
    }
  }
}

}  // namespace

bool isPtzRest(const PtzPosition& view) {
  return view.pan == 0 && view.tilt == REST_TILT && view.zoom <= REST_ZOOM;
}

void applyPtzView(const PicturePlanes& p, const PtzPosition& view) {
  if (isPtzRest(view)) {
    return;
  }
  const int top = static_cast<int>(colourBarsLayout(static_cast<uint32_t>(p.width),
                                                    static_cast<uint32_t>(p.height)).top);
  const double zoom = std::max(1.0, view.zoom / 100.0);
  const double dx = view.pan / 36000.0 * p.width;
  const double dy = (static_cast<int>(view.tilt) - REST_TILT) / 18000.0 * top;
  viewPlane(p.data[0], p.stride[0], p.width, top, dx, dy, zoom);
  for (int c = 1; c < 3; ++c) {
    viewPlane(p.data[c], p.stride[c], (p.width + 1) / 2, top / 2, dx / 2, dy / 2, zoom);
  }
}

std::vector<uint8_t> ptzMetadataItems(const PtzPosition& view) {
  constexpr uint16_t TAG_SENSOR = 128;
  constexpr uint16_t TAG_ORIENTATION = 129;
  constexpr uint16_t ZOOM_BASE = 100;
  constexpr uint16_t FOCAL_DIVISOR = 58;  // ZOOM_BASE / 58 = 1 / tan(30 degrees)
  std::vector<uint8_t> items;
  auto put16 = [&](uint32_t v) {
    items.push_back(static_cast<uint8_t>(v >> 8));
    items.push_back(static_cast<uint8_t>(v));
  };
  put16(TAG_SENSOR);
  put16(6);
  put16(ZOOM_BASE);
  put16(FOCAL_DIVISOR);
  put16(view.zoom);
  // The client reads angles turned the other way round (a full turn less the value); it sends
  // pan that way and tilt negated from level, so the head's own values go out as they stand.
  put16(TAG_ORIENTATION);
  put16(4);
  put16(view.pan);
  put16((view.tilt + 36000u - REST_TILT) % 36000u);
  return items;
}

}  // namespace devicesim
