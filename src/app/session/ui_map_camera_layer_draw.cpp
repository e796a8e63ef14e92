/*
 * Renders the camera layer: a strip of pin and group pictures is painted once into a bitmap, then
 * each frame copies cells from it and adds the live parts as strokes and ellipses. Both drawing
 * passes first go through ensureAtlas, so either one can be the pass that builds the strip. Groups
 * are drawn before single pins, so pins lie on top. The fading ring is shared state: each pass
 * asks pulseAlpha for its strength, and that call also ends the pulse and keeps the map redrawing
 * while it runs.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "app/session/camera_pin_model.h"
#include "app/session/pin_cell.h"
#include "app/session/ui_map_camera_layer.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/core/style/ui_style.h"
#include "foundation/platform/counter.h"
#include "ui/mapview_rhi.h"

namespace app {

namespace {

constexpr int32_t kOutlineColor = 31;
constexpr int32_t kGroupColor = 21;
constexpr float kGroupHueShift = -0.02f;
constexpr float kOutlineWidth = 2.0f;
constexpr float kRingAlpha = 0.8f;
constexpr float kHaloAlpha = 0.1f;
// Must stay above kPulseFloor: the alpha is clamped to the floor, and only a value below this one
// ends the pulse.
constexpr float kPulseEnd = 0.02f;
constexpr float kPulseFloor = 0.01f;
constexpr float kDirectionalAngle = 0.8726646f;  // 50 degrees
constexpr float kHalfViewAngle = std::numbers::pi_v<float>;
constexpr float kFullViewAngle = 6.2831855f;
constexpr float kGradientStop = 0.7f;
constexpr float kHalfGradient = 0.6f;
constexpr uint32_t kGroupCell = 6;
constexpr uint32_t kHoveredGroupCell = 7;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

UIColor withAlpha(UIColor color, float alpha) {
  color.a = alpha;
  return color;
}

UIRect around(const UIPoint& c, float radius) { return {c.x - radius, c.y - radius, c.x + radius, c.y + radius}; }

// Darkens by scaling the HSV value only, so hue and saturation stay those of the base; alpha is
// set after the conversion back.
UIColor groupShade(const UIColor& base, float valueFactor, float alpha) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, base);
  hsv.v *= valueFactor;
  UIColor out = UIColor::fromHSV(hsv);
  out.a = alpha;
  return out;
}

}  // namespace

// Cells 0 to 5 pair three view angles with two colours, even cells in the pin colour and odd ones
// in the focused grey; cells 6 and 7 are the plain and the hovered group. Without a render target
// atlas_ stays empty, so ensureAtlas tries again at the next draw.
void UIMapCameraLayer::buildPinAtlas(UIDrawContext* ctx) {
  pinImagesDirty_ = false;
  atlas_.reset();
  const float c = sizes_.cell;
  const float h = sizes_.cellHalf;
  UINativeRenderTarget* target = ctx->createBitmapRenderTarget({c * PinAtlas::kCellCount, c});
  if (!target) return;
  atlas_ = std::make_shared<PinAtlas>(ctx, target, c);
  const UIColor clear = UIStyle::CLEAR;
  ctx->beginDrawToBitmapRenderTarget(target, &clear);
  const UIColor outline = palette(kOutlineColor);
  const UIColor bases[2] = {palette(CameraPinModel::kPinColor), CameraPinModel::kFocusedGrey};
  const float angle25 = 25.0f * std::numbers::pi_v<float> / 180.0f;
  // The wedge opens 25 degrees to either side of the x axis, matching the 50 degrees of
  // kDirectionalAngle. Its points are in bitmap coordinates, starting in cell 0.
  wedge_[0] = {h, h};
  wedge_[1] = {h + h * std::cos(angle25), h + h * std::sin(angle25)};
  wedge_[2] = {h + h * std::cos(-angle25), h + h * std::sin(-angle25)};
  const float viewAngles[3] = {kDirectionalAngle, kHalfViewAngle, kFullViewAngle};
  for (uint32_t cell = 0; cell < 6; ++cell) {
    const UIColor& base = bases[cell % 2];
    const UIPoint centre{cell * c + h, h};
    const float radius = cell < 2 ? h : kHalfGradient * h;
    const UIPaint gradient =
        UIPaint::radialGradient(base, {1.0f, 1.0f, 1.0f, 0.0f}, centre, 0.0f, radius * kGradientStop, 0.0f);
    drawPinCell(ctx, {base, gradient, outline, kOutlineWidth, centre, 0.0f, viewAngles[cell / 2], h,
                      sizes_.dotRadius, wedge_});
    // Cell 1 shows the same wedge in the other colour, so the points move one cell to the right.
    if (cell == 0) {
      for (UIPoint& p : wedge_) p.x += c;
    }
  }
  // At the default radius of 22 the scale is 1 and this gives 15; below a radius of about 19 the
  // minimum of 13 takes over.
  const float r0 = std::max(15.0f * sizes_.scale, 13.0f);
  const UIColor group = palette(kGroupColor);
  UIHSV hsv;
  UIColor::toHSV(&hsv, group);
  // Adding 1 before the remainder keeps the hue from going negative: 0.01 becomes 0.99, while 0.5
  // becomes 0.48.
  hsv.h = std::fmod(hsv.h + kGroupHueShift + 1.0f, 1.0f);
  const UIColor groupColors[2] = {group, UIColor::fromHSV(hsv)};
  for (uint32_t k = 0; k < 2; ++k) {
    const UIColor& b = groupColors[k];
    const UIPoint centre{(kGroupCell + k) * c + h, h};
    // Painted back to front: a translucent dark disc 4 lower, a darker rim 2 lower, then the face,
    // each 1 smaller in radius than the one before.
    ctx->fillEllipse(around({centre.x, centre.y + 4.0f}, r0), groupShade(b, 0.25f, 0.7f), 0.0f);
    ctx->fillEllipse(around({centre.x, centre.y + 2.0f}, r0 - 1.0f), groupShade(b, 0.65f, 1.0f), 0.0f);
    ctx->fillEllipse(around(centre, r0 - 2.0f), withAlpha(b, 1.0f), 0.0f);
  }
  ctx->endDrawToBitmapRenderTarget();
}

void UIMapCameraLayer::draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) {
  drawGroups(ctx);
  drawCameraPins(ctx);
}

// Runs once in each pass of a frame; if the first call ends the pulse, the second returns at the
// running check.
float UIMapCameraLayer::pulseAlpha() {
  if (!pulseRunning_) return -1.0f;
  const uint64_t t = now();
  // Also keeps the unsigned subtraction below from wrapping.
  if (pulseStart_ > t) return -1.0f;
  if (mapView_ && mapView_->isAnimating()) {
    // The ring waits until the map has settled.
    pulseStart_ = t;
    requestDisplay();
    return -1.0f;
  }
  const double elapsedMs = static_cast<double>(sys::counterToMs(t - pulseStart_));
  // Linear fade: 2500 ms gives 0.5, and the pulse ends just after 4900 ms, when alpha drops under
  // 0.02.
  const float alpha = std::max(static_cast<float>(1.0 - elapsedMs / kPulseMilliseconds), kPulseFloor);
  if (alpha < kPulseEnd) {
    pulseRunning_ = false;
    pulseEntry_ = pulseGroup_ = pulsePin_ = kNoPin;
    return -1.0f;
  }
  // The ring fades by itself: the map draws again while it shows.
  requestDisplay();
  return alpha;
}

bool UIMapCameraLayer::ensureAtlas(UIDrawContext* ctx) {
  // An atlas belongs to the context that made it, so drawing into another context forces a new
  // one.
  if (atlas_ && atlas_->context() != ctx) atlas_.reset();
  if (!atlas_ || pinImagesDirty_) buildPinAtlas(ctx);
  return atlas_ != nullptr;
}

void UIMapCameraLayer::drawGroups(UIDrawContext* ctx) {
  if (!ensureAtlas(ctx)) return;
  const float c = sizes_.cell;
  const float h = sizes_.cellHalf;
  const UIMapPinGroup* groups = getGroups();
  for (uint64_t i = 0; i < getGroupCount(); ++i) {
    const uint32_t cell = i == hoveredGroup_ ? kHoveredGroupCell : kGroupCell;
    const UIRect source{cell * c, 0.0f, cell * c + c, c};
    const UIRect destination = around(groups[i].centre, h);
    ctx->drawBitmap(atlas_->target(), &source, &destination, 1.0f, 1, nullptr);
  }
  const float r = sizes_.hitRadius;
  drawGroupCounts(ctx, r + 1.0f, r + 1.0f);
  const float alpha = pulseAlpha();
  // The index is checked against the current count before it is used to read the group.
  if (alpha > 0.0f && pulseGroup_ < getGroupCount()) {
    ctx->strokeEllipse(around(groups[pulseGroup_].centre, h), withAlpha(palette(kGroupColor), alpha),
                       kOutlineWidth);
  }
}

UIColor UIMapCameraLayer::entryColor(uint64_t entry) const {
  const UIColor base = palette(CameraPinModel::kPinColor);
  // The condition groups as (same colour or highlighted), so the highlighted entry keeps the base
  // colour while the others take pinColor_.
  return pinColor_ == base || entry == highlightedEntry_ ? base : pinColor_;
}

void UIMapCameraLayer::drawCameraPins(UIDrawContext* ctx) {
  if (!ensureAtlas(ctx)) return;
  const UIColor base = palette(CameraPinModel::kPinColor);
  const UIPoint origin = *ctx->getOrigin();
  const float c = sizes_.cell;
  const float h = sizes_.cellHalf;
  const float r = sizes_.hitRadius;
  const UIRect square{-h, -h, h, h};
  for (uint64_t k = 0; k < drawnCount_; ++k) {
    const DrawnEntry& entry = drawn_[k];
    const UIColor color = entryColor(k);
    // Shape is the even cell of a pair and larger values share the last pair: shape 2 in another
    // colour than the base reads cell 3. The odd cells hold the focused grey whatever pinColor_
    // is.
    const uint32_t cell = std::min<uint32_t>(entry.shape, 4) + (color == base ? 0u : 1u);
    const UIRect source{cell * c, 0.0f, cell * c + c, c};
    drawPinCellTurned(ctx, atlas_->target(), source, square, entry.heading, entry.x, entry.y);
    if (!isEditing() || k != highlightedEntry_) continue;
    const UIPoint centre{entry.x, entry.y};
    const UIPoint absolute{origin.x + entry.x, origin.y + entry.y};
    drawMoveArrows(ctx, &absolute, &color, 2.0f * r);
    // FLT_MAX marks an entry without a heading: it keeps the move arrows but gets no ring or
    // handle to turn.
    if (entry.heading == FLT_MAX) continue;
    ctx->strokeEllipse(around(centre, sizes_.ringRadius), withAlpha(color, kRingAlpha), kOutlineWidth);
    // Entries store degrees, while handleOf is given radians here.
    const float radians = entry.heading * std::numbers::pi_v<float> / 180.0f;
    const UIPoint handle = handleOf(centre, radians);
    if (k == hoveredEntry_) ctx->fillEllipse(around(handle, r), withAlpha(color, kHaloAlpha), 0.0f);
    ctx->fillEllipse(around(handle, sizes_.handleRadius), withAlpha(color, 1.0f), 0.0f);
  }
  // What follows is placed relative to the origin read before the loop.
  ctx->setTranslation(origin);
  // While editing, only the highlighted pin shows a hover halo.
  if (hoveredEntry_ < drawnCount_ && (!isEditing() || hoveredEntry_ == highlightedEntry_)) {
    const DrawnEntry& hovered = drawn_[hoveredEntry_];
    ctx->fillEllipse(around({hovered.x, hovered.y}, r), withAlpha(entryColor(hoveredEntry_), kHaloAlpha), 0.0f);
  }
  const float alpha = pulseAlpha();
  if (alpha > 0.0f && pulseEntry_ < drawnCount_) {
    const DrawnEntry& pulsed = drawn_[pulseEntry_];
    ctx->strokeEllipse(around({pulsed.x, pulsed.y}, h), withAlpha(entryColor(pulseEntry_), alpha), kOutlineWidth);
  }
}

}  // namespace app
