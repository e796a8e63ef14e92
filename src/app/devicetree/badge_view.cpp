/*
 * Shows a number in a label on top of a filled pill. pillRect derives the pill from the view's
 * size, and onDraw turns it into a polygon filled with the current colour. setCount changes the
 * child label, while setColor changes what onDraw paints and therefore asks for a redraw.
 */
#include "app/devicetree/badge_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

constexpr int kArcSteps = 8;  // points per quarter circle of the pill's ends

}  // namespace

BadgeView::BadgeView(UIPoint origin, UISize size) : UIView(origin, size) {
  UIStyle::color(&fillColor_, 20);
  label_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, size, u"");
  label_->setAutoresizingMask(15);
  label_->setTextColor(kTextColor);
  label_->setFont(2, 0.0f);
  label_->setTextAlignment(2);
  label_->setVerticalAlignment(2);
  label_->setCacheMode(kCacheMode);
  addSubview(label_);
  setCacheMode(kCacheMode);
}

BadgeView::~BadgeView() = default;

// The pill is at most 30 by 16 and centred, then nudged by one unit at the left, top and bottom. A
// 40 by 20 view gives x0 = 5 and y0 = 2, so the result runs from (6, 3) to (35, 19) with radius 8.
UIRect BadgeView::pillRect(const UISize& size, float* radius) {
  const float pillHeight = std::min(size.height, 16.0f);
  const float pillWidth = std::min(size.width, 30.0f);
  const float x0 = (size.width - pillWidth) / 2.0f;
  const float y0 = (size.height - pillHeight) / 2.0f;
  if (radius) *radius = pillHeight / 2.0f;
  return {x0 + 1.0f, y0 + 1.0f, size.width - x0, size.height - y0 + 1.0f};
}

void BadgeView::onDraw(UIDrawContext* ctx) {
  float radius = 0.0f;
  const UIRect r = pillRect(*getSize(), &radius);
  // A rounded rectangle as a closed polygon: a quarter circle at each corner.
  const float rx = std::min(radius, r.width() / 2.0f);
  // Each radius is held to half its side, so arcs cannot overlap in a very narrow pill.
  const float ry = std::min(radius, r.height() / 2.0f);
  const UIPoint centres[4] = {{r.right - rx, r.top + ry},
                              {r.right - rx, r.bottom - ry},
                              {r.left + rx, r.bottom - ry},
                              {r.left + rx, r.top + ry}};
  std::vector<UIPoint> points;
  // Both ends of each quarter circle are included, which makes 9 points per corner and 36 in all.
  points.reserve(4 * (kArcSteps + 1));
  for (int corner = 0; corner < 4; ++corner) {
    for (int i = 0; i <= kArcSteps; ++i) {
      // Corner 0 sweeps from -90 to 0 degrees and each later corner starts 90 degrees on, matching
      // the order of the centres, so the outline closes without crossing itself.
      const float a = (static_cast<float>(corner) + static_cast<float>(i) / kArcSteps - 1.0f) *
                      std::numbers::pi_v<float> / 2.0f;
      points.push_back({centres[corner].x + rx * std::cos(a), centres[corner].y + ry * std::sin(a)});
    }
  }
  UINativeGeometry* pill = ctx->createPolygonGeometry(points.data(), static_cast<uint32_t>(points.size()), 0.0f);
  if (!pill) return;
  ctx->drawGeometry(pill, UIColor{}, fillColor_, 0.0f);
  // The geometry is made anew for each draw, so it is released here.
  ctx->releaseResource(pill);
}

void BadgeView::setCount(uint32_t count) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(count));
  label_->setText(std::u16string(text, text + std::char_traits<char>::length(text)));
}

void BadgeView::setColor(const UIColor& color) {
  fillColor_ = color;
  setNeedsDisplay(false);
}
