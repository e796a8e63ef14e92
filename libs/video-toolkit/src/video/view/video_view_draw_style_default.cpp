/*
 * Draws the video texture and the queued shapes onto the style's canvas, and does nothing when
 * there is none. While drawing video it also records the largest size, in canvas-scaled units, at
 * which the whole picture would have appeared.
 */
#include "video/view/video_view_draw_style_default.h"

#include <algorithm>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "video/view/argb_colour.h"
#include "video/view/video_draw_record.h"

namespace video {

void VideoViewDrawStyleDefault::drawVideo(const VideoDrawRecord& record, const UIRect& rect) {
  gfx::ICanvas* target = canvas();
  if (!target || !record.texture) return;
  const rhi::TextureDesc desc = rhi::getTextureDesc(record.texture);
  const float scale = target->getScale();
  const UIRect& part = record.textureRect;
  // Dividing by the visible part gives the size of the whole picture: a rectangle 400 wide at
  // scale 2 showing a part 0.5 wide counts as 1600. The check avoids dividing by zero, and max
  // keeps the largest of several draws.
  if (part.width() > 0 && part.height() > 0) {
    drawnSize_.width = std::max(drawnSize_.width, rect.width() * scale / part.width());
    drawnSize_.height = std::max(drawnSize_.height, rect.height() * scale / part.height());
  }
  target->drawBitmap(record.texture, static_cast<int32_t>(desc.width),
                     static_cast<int32_t>(desc.height), rect, &record.textureRect, 1.0f, 0.0f);
}

void VideoViewDrawStyleDefault::drawShapes(const ViewShapeRange& shapes) {
  gfx::ICanvas* target = canvas();
  if (!target) return;
  for (const ViewShape* shape = shapes.begin; shape != shapes.end; ++shape) {
    const size_t n = shape->pointCount;
    const UIPoint* points = shape->points;
    const UIColor line = argbToColor(shape->lineColour);
    // A fill colour with zero alpha means no fill.
    const bool filled = (shape->fillColour >> 24) != 0;
    switch (shape->type) {
      case ViewShape::Type_Polyline:
        target->drawPolyline(points, n, shape->lineWidth, line);
        break;
      case ViewShape::Type_Rectangle: {
        // The two points are the top left and bottom right corners.
        FATAL_ASSERT(n == 2);
        const UIRect rect{points[0].x, points[0].y, points[1].x, points[1].y};
        if (filled) target->fillRect(rect, argbToColor(shape->fillColour), 0.0f);
        target->strokeRect(rect, line, 1.0f);
        break;
      }
      case ViewShape::Type_Polygon:
        if (filled && n >= 3) {
          target->drawPolygon(points, n, line, argbToColor(shape->fillColour), shape->lineWidth);
        } else {
          target->drawPolyline(points, n, shape->lineWidth, line);
          // Without a fill, or with fewer than three points, the outline is an open line plus this
          // segment from last point to first. An empty shape must not reach points[n - 1].
          if (n > 0) {
            const UIPoint closing[2] = {points[n - 1], points[0]};
            target->drawPolyline(closing, 2, shape->lineWidth, line);
          }
        }
        break;
      default:
        break;
    }
    if (shape->markerStep != 0 && n > 1) {
      // Limiting the step to n - 1 still marks both ends: five points with step 10 mark 0 and 4.
      // Requiring n > 1 keeps the step above zero, so the loop advances.
      const size_t step = shape->markerStep >= n ? n - 1 : shape->markerStep;
      for (size_t i = 0; i < n; i += step) {
        const UIPoint p = points[i];
        target->fillRect({p.x - MARKER_HALF_SIZE, p.y - MARKER_HALF_SIZE, p.x + MARKER_HALF_SIZE,
                          p.y + MARKER_HALF_SIZE},
                         line, 0.0f);
      }
    }
  }
}

}  // namespace video
