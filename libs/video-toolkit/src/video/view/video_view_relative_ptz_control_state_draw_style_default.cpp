/*
 * Paints the on-screen joystick and the zoom slider for relative PTZ control. Both methods work
 * only from their arguments and keep nothing between calls, so what appears is exactly the
 * positions passed in. Red marks what is engaged: the chevrons on the side the knob is pushed to,
 * or the slider handle while it is active.
 */
#include "video/view/video_view_relative_ptz_control_state_draw_style_default.h"

#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_color.h"

namespace video {

namespace {

constexpr float RED_GREEN_BLUE = 67.0f / 255.0f;

UIColor red(float alpha) { return {1, RED_GREEN_BLUE, RED_GREEN_BLUE, alpha}; }
UIColor white(float alpha) { return {1, 1, 1, alpha}; }

UIRect around(const UIPoint& c, float radius) {
  return {c.x - radius, c.y - radius, c.x + radius, c.y + radius};
}

}  // namespace

void VideoViewRelativePTZControlStateDrawStyleDefault::drawJoystick(gfx::ICanvas* canvas,
                                                                    float alpha,
                                                                    const UIPoint& base,
                                                                    const UIPoint& knob,
                                                                    float scale) {
  // The negated comparison also turns away a NaN alpha, which alpha <= 0 would let through.
  if (!canvas || !(alpha > 0)) return;
  // Only the radii follow scale; the 10 unit inset of the base disc and the chevron arms keep
  // their size.
  const float r = RADIUS * scale;
  const float a = CHEVRON_ARM;
  canvas->fillEllipse(around(base, r - 10.0f), white(alpha), 0.0f);
  canvas->fillEllipse(around(knob, KNOB_RADIUS * scale), white(alpha * 0.5f), 0.0f);
  const float x = base.x;
  const float y = base.y;
  const UIPoint up[3] = {{x - a, y - r + a}, {x, y - r}, {x + a, y - r + a}};
  const UIPoint right[3] = {{x + r - a, y - a}, {x + r, y}, {x + r - a, y + a}};
  const UIPoint down[3] = {{x - a, y + r - a}, {x, y + r}, {x + a, y + r - a}};
  const UIPoint left[3] = {{x - r + a, y - a}, {x - r, y}, {x - r + a, y + a}};
  // y grows downwards, so a knob above the base has the smaller y. Base (100, 100) with knob (120,
  // 90) turns up and right red; a knob exactly on the base lights none.
  canvas->drawPolyline(up, 3, 1.0f, knob.y < y ? red(alpha) : white(alpha));
  canvas->drawPolyline(right, 3, 1.0f, knob.x > x ? red(alpha) : white(alpha));
  canvas->drawPolyline(down, 3, 1.0f, knob.y > y ? red(alpha) : white(alpha));
  canvas->drawPolyline(left, 3, 1.0f, knob.x < x ? red(alpha) : white(alpha));
}

void VideoViewRelativePTZControlStateDrawStyleDefault::drawZoomSlider(gfx::ICanvas* canvas, float,
                                                                      float value,
                                                                      float handleRadius,
                                                                      const UIRect& sliderRect,
                                                                      bool active) {
  if (!canvas) return;
  const float x = (sliderRect.left + sliderRect.right) * 0.5f;
  // Maps -1..1 to top..bottom without clamping: with top 10 and bottom 110, -1 gives 10, 0 gives
  // 60 and 0.5 gives 85.
  const float handle =
      sliderRect.top + (sliderRect.bottom - sliderRect.top) * (value + 1.0f) * 0.5f;
  // The track stops at the handle's edge on both sides, so it does not show through the
  // translucent handle.
  const UIPoint above[2] = {{x, sliderRect.top}, {x, handle - handleRadius}};
  const UIPoint below[2] = {{x, handle + handleRadius}, {x, sliderRect.bottom}};
  canvas->drawPolyline(above, 2, 1.0f, white(0.5f));
  canvas->drawPolyline(below, 2, 1.0f, white(0.5f));
  const UIColor colour = active ? red(0.75f) : white(0.5f);
  canvas->fillEllipse(around({x, handle}, handleRadius), colour, 0.0f);
  if (active) canvas->strokeEllipse(around({x, handle}, handleRadius + 2.0f), colour, 1.0f);
}

}  // namespace video
