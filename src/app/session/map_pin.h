#pragma once

#include <cstdint>

#include "app/session/pin_atlas.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

namespace app {

// A map pin drawn as a view of its own, where a pin appears outside a map (the drag image of a
// site dragged from the site list or of a camera dragged out of a map). Kind 0 is the site
// symbol: two concentric hexagon outlines around (24, 24), vertex at the top. Kind 1 is a camera
// pin: its atlas cell turned to the heading and centred on the view's top-left corner, over a
// faint disc. Main thread only; made with std::make_shared.
class UIMapPin : public UIView {
 public:
  static constexpr int32_t kSiteSymbol = 0;
  static constexpr int32_t kCameraPin = 1;
  static constexpr float kHaloRadius = 24.0f;
  static constexpr float kInnerRadius = 10.0f;
  static constexpr float kOuterRadius = 24.0f;
  static constexpr float kCentre = 24.0f;

  // heading in radians; the atlas is kept for a camera pin only.
  UIMapPin(const UIPoint& origin, const UISize& size, int32_t kind, const UIColor& color, float heading = 0.0f,
           int32_t shape = 0, PinAtlasRef atlas = {});
  ~UIMapPin() override;

  void onDraw(UIDrawContext* ctx) override;
  void releaseResources() override;

  int32_t getKind() const { return kind_; }
  const UIColor& getColor() const { return color_; }
  float getHeading() const { return heading_; }  // degrees
  int32_t getShape() const { return shape_; }
  const PinAtlasRef& getAtlas() const { return atlas_; }
  const UIPoint* innerHexagon() const { return inner_; }
  const UIPoint* outerHexagon() const { return outer_; }

 private:
  void releaseGeometries();
  void drawCameraPin(UIDrawContext* ctx);

  UIColor color_;
  int32_t kind_;
  UIPoint inner_[6];
  UIPoint outer_[6];
  UINativeGeometry* innerGeometry_ = nullptr;
  UINativeGeometry* outerGeometry_ = nullptr;
  UIDrawContext* geometryContext_ = nullptr;  // the context that made the geometries
  float heading_ = 0.0f;
  int32_t shape_ = 0;
  PinAtlasRef atlas_;
};

}  // namespace app
