/*
 * Offers a small set of drawing calls and carries them out on a UIDrawContext. Some shapes pass
 * their colours straight to the context, while the fills and the single-colour polygons first set
 * a solid paint that the following call uses. Polygons need a geometry object that is created for
 * the call and released after it. The drawing calls use drawContext_ without a test, so it must be
 * set beforehand.
 */
#include "ui/core/rendering/canvas_adaptor.h"

#include "ui/core/rendering/ui_draw_context.h"

// Just records the size, so it has no way to fail and returns true.
bool CanvasAdaptor::resize(const uint32_t size[2]) {
  setSize(size[0], size[1]);
  return true;
}

void CanvasAdaptor::setSize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
}

float CanvasAdaptor::getScale() { return drawContext_->getScale(); }

void CanvasAdaptor::pushClipRect(const UIRect& rect) { drawContext_->pushClipRect(rect); }

void CanvasAdaptor::popClipRect() { drawContext_->popClipRect(); }

void CanvasAdaptor::drawBitmap(const rhi::Texture* texture, int32_t pixelWidth, int32_t pixelHeight,
                               const UIRect& destination, const UIRect* normalisedSource, float opacity,
                               float inset) {
  drawContext_->drawBitmapFit(texture, static_cast<uint32_t>(pixelWidth), static_cast<uint32_t>(pixelHeight),
                              destination, normalisedSource, opacity, inset);
}

void CanvasAdaptor::strokeRect(const UIRect& rect, const UIColor& color, float width) {
  drawContext_->strokeRect(rect, color, width);
}

void CanvasAdaptor::fillRect(const UIRect& rect, const UIColor& color, float width) {
  // The paint must be set before the fill, which takes no colour of its own and would otherwise
  // use whatever paint was set last.
  drawContext_->setPaint(UIPaint::solid(color, width));
  drawContext_->fillRectPaint(rect);
}

void CanvasAdaptor::drawRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) {
  drawContext_->drawRect(rect, stroke, fill, width);
}

void CanvasAdaptor::strokeEllipse(const UIRect& rect, const UIColor& color, float width) {
  drawContext_->strokeEllipse(rect, color, width);
}

void CanvasAdaptor::fillEllipse(const UIRect& rect, const UIColor& color, float width) {
  drawContext_->setPaint(UIPaint::solid(color, width));
  drawContext_->fillEllipsePaint(rect);
}

void CanvasAdaptor::drawEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) {
  drawContext_->drawEllipse(rect, stroke, fill, width);
}

void CanvasAdaptor::drawPolyline(const UIPoint* points, size_t count, float width, const UIColor& color) {
  // Draws separate, open segments: four points give three lines, and the last is not joined to the
  // first. Writing i + 1 < count avoids count - 1, which would wrap for an empty list.
  for (size_t i = 0; i + 1 < count; ++i) drawContext_->drawLine(points[i], points[i + 1], color, width);
}

void CanvasAdaptor::strokePolygon(const UIPoint* points, size_t count, const UIColor& color, float width) {
  drawContext_->setPaint(UIPaint::solid(color, width));
  UINativeGeometry* geometry = drawContext_->createPolygonGeometry(points, static_cast<uint32_t>(count), 1.0f);
  // If no geometry could be made, nothing is drawn and there is nothing to release.
  if (!geometry) return;
  drawContext_->strokeGeometry(geometry);
  drawContext_->releaseResource(geometry);
}

void CanvasAdaptor::fillPolygon(const UIPoint* points, size_t count, const UIColor& color) {
  drawContext_->setPaint(UIPaint::solid(color, 1.0f));
  UINativeGeometry* geometry = drawContext_->createPolygonGeometry(points, static_cast<uint32_t>(count), 1.0f);
  if (!geometry) return;
  drawContext_->fillGeometry(geometry);
  // The geometry belongs to this call, so it is released once drawn; otherwise one would be left
  // behind per polygon.
  drawContext_->releaseResource(geometry);
}

void CanvasAdaptor::drawPolygon(const UIPoint* points, size_t count, const UIColor& stroke, const UIColor& fill,
                                float width) {
  // No paint is set here, because drawGeometry takes both colours and the width itself.
  UINativeGeometry* geometry = drawContext_->createPolygonGeometry(points, static_cast<uint32_t>(count), 1.0f);
  if (!geometry) return;
  drawContext_->drawGeometry(geometry, stroke, fill, width);
  drawContext_->releaseResource(geometry);
}

// Call this before setTranslation, which adds its offset to the origin saved here.
void CanvasAdaptor::saveOrigin() { savedOrigin_ = *drawContext_->getOrigin(); }

void CanvasAdaptor::setTranslation(const UIPoint& origin) {
  // Offsets start from the saved origin and do not add up: with (100, 50) saved, (10, 5) gives
  // (110, 55), and (20, 0) after that gives (120, 50).
  drawContext_->setTranslation({origin.x + savedOrigin_.x, origin.y + savedOrigin_.y});
}
