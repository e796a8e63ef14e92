#pragma once

#include <memory>

#include "ui/core/rendering/ui_native_handles.h"

class UIDrawContext;

// A polygon geometry made by a draw context; the last reference gives it back. Main thread only.
class UIPolygon : public std::enable_shared_from_this<UIPolygon> {
 public:
  // Wraps a geometry from createPolygonGeometry with drawContext as owner.
  static void create(UIDrawContext* drawContext, std::shared_ptr<UIPolygon>& out, UINativeGeometry* geometry);

  UIPolygon() = default;
  ~UIPolygon();
  UIPolygon(const UIPolygon&) = delete;
  UIPolygon& operator=(const UIPolygon&) = delete;

  UINativeGeometry* getGeometry() const { return geometry_; }

 private:
  UINativeGeometry* geometry_ = nullptr;
  UIDrawContext* owner_ = nullptr;
};
