/*
 * Ties a native geometry to the draw context that releases it on destruction, so the context must
 * outlive the polygon.
 */
#include "ui/core/rendering/ui_polygon.h"

#include "ui/core/rendering/ui_draw_context.h"

void UIPolygon::create(UIDrawContext* drawContext, std::shared_ptr<UIPolygon>& out, UINativeGeometry* geometry) {
  out = std::make_shared<UIPolygon>();
  out->geometry_ = geometry;
  out->owner_ = drawContext;
}

UIPolygon::~UIPolygon() {
  if (owner_) owner_->releaseResource(geometry_);
}
