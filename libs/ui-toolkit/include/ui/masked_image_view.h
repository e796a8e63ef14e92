#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/image_view.h"

class UIPolygon;

// An image view drawn through a polygon mask (with the background and border following the
// polygon). Fewer than three points draw nothing. Main thread only; made with std::make_shared.
class UIMaskedImageView : public UIImageView {
 public:
  UIMaskedImageView(UIPoint origin, UISize size);
  ~UIMaskedImageView() override;

  void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                      const float borderWidths[4]) override;
  void onDraw(UIDrawContext* ctx) override {}
  void layoutSubviews(const UILayoutChange& change) override;

  void setMaskPolygon(const UIPoint* points, int32_t count);
  size_t getMaskPointCount() const { return points_.size(); }

 private:
  std::shared_ptr<UIPolygon> polygon_;
  std::vector<UIPoint> points_;
};

// n points on the circle, the first at the top and then clockwise on screen; returns how many
// were written (0 below 3).
int32_t makeCirclePoints(UIPoint centre, float radius, UIPoint* out, int32_t n);
