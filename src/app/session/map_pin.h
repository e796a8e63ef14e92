#pragma once

#include <cstdint>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

namespace app {

// A map pin drawn as a view of its own, where a pin appears outside a map (the drag image of a
// site dragged from the site list). Kind 0 is the site symbol: two concentric hexagon outlines
// around (24, 24), vertex at the top. Main thread only; made with std::make_shared.
class UIMapPin : public UIView {
 public:
  static constexpr int32_t kSiteSymbol = 0;
  static constexpr float kInnerRadius = 10.0f;
  static constexpr float kOuterRadius = 24.0f;
  static constexpr float kCentre = 24.0f;

  UIMapPin(const UIPoint& origin, const UISize& size, int32_t kind, const UIColor& color);
  ~UIMapPin() override;

  void onDraw(UIDrawContext* ctx) override;
  void releaseResources() override;

  int32_t getKind() const { return kind_; }
  const UIColor& getColor() const { return color_; }
  const UIPoint* innerHexagon() const { return inner_; }
  const UIPoint* outerHexagon() const { return outer_; }

 private:
  void releaseGeometries();

  UIColor color_;
  int32_t kind_;
  UIPoint inner_[6];
  UIPoint outer_[6];
  UINativeGeometry* innerGeometry_ = nullptr;
  UINativeGeometry* outerGeometry_ = nullptr;
  UIDrawContext* geometryContext_ = nullptr;  // the context that made the geometries
};

}  // namespace app
