/*
 * Shows a tiled world map in a view, with layers drawn on top. Its methods share mapRect_, the
 * place of the whole world square measured in view widths, and visibleRect_, the inverse: the part
 * of the world in view, where one world runs from 0 to 1. Gestures and fits compute a candidate
 * rectangle and pass it to setViewRect or applyCandidate. updateTiles then corrects it, derives
 * visibleRect_ and feeds the tile renderer and the layers, and onDraw paints the outcome. The run
 * loop drives animation frames, auto-scroll and flings.
 */
#include "ui/mapview_rhi.h"

#include <algorithm>
#include <cmath>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/map/i_ui_map_view_layer.h"
#include "ui/map/map_view_connection_error_cover_view.h"

namespace {

constexpr uint32_t ANIMATION_OPTIONS = 10;

// Fractions are cut off, so 319.6 gives 319. Zero, negative and NaN sides give 0, since a value
// such as -5.0 or NaN has no defined conversion to an unsigned integer.
uint32_t wholePixels(float side) { return side > 0.0f ? static_cast<uint32_t>(side) : 0u; }

UIMapViewRectF64 shifted(const UIMapViewRectF64& r, double dx, double dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Scales about (cx, cy) in view widths.
UIMapViewRectF64 scaledAbout(const UIMapViewRectF64& r, double k, double cx, double cy) {
  return {(r.left - cx) * k + cx, (r.top - cy) * k + cy, (r.right - cx) * k + cx, (r.bottom - cy) * k + cy};
}

UIMapViewRectF64 unionOf(const UIMapViewRectF64& a, const UIMapViewRectF64& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Level 0 marks coordinates in whole-world units, where the scale 2^level is 1.
UIMapViewMapRect mapRectOf(const UIMapViewRectF64& r) { return {{r.left, r.top, 0}, {r.right, r.bottom, 0}}; }

}  // namespace

UIMapView::UIMapView(map::TileRenderer* renderer, map::TileDataProvider* provider, UIPoint origin, UISize size)
    : UIView(origin, size), tileRenderer_(renderer), tileDataProvider_(provider) {
  // The provider is required, but the renderer may be null: then tileRendererView_ stays null and
  // the layers are still updated and drawn.
  FATAL_ASSERT(tileDataProvider_);
  setRawTouchEventsEnabled(true);
  setClipsToBounds(true);
  kinetic_.init();
  kinetic_.setBounds({size.width, size.height}, {FLT_MAX, FLT_MAX}, false);
  if (tileRenderer_) tileRendererView_ = tileRenderer_->createView(wholePixels(size.width), wholePixels(size.height));
  setNeedsLayout(false);
  createInfoButton();
  // The attribution pointer is used only between lock and unlock, here and in updateTiles.
  const map::TileAttribution* attribution = tileDataProvider_->lockAttribution();
  setMapServerState(tileDataProvider_->getStatus(), attribution);
  tileDataProvider_->unlockAttribution();
  tileDataProvider_->subscribeProviderUpdates(&UIMapView::onProviderUpdate, this);
  aerialLevel_ = map::TileDataProvider::aerialZoomLevel();
  if (IUIViewManager* manager = UIViewManager::instance()) {
    runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
  }
}

UIMapView::~UIMapView() {
  // The animation callbacks capture this, so they are stopped before the members they touch are
  // torn down.
  UIAnimation::manager()->stopAnimationsOf(this);
  if (tileDataProvider_) tileDataProvider_->unsubscribeProviderUpdates(nullptr, this);
  // Layers are held as plain pointers and not deleted here; onDetach is their notice to drop this
  // view.
  for (IUIMapViewLayer* layer : layers_) layer->onDetach(this);
  layers_.clear();
  animating_ = false;
  if (runLoop_) runLoop_->removeItem(this);
  if (tileRenderer_ && tileRendererView_) tileRenderer_->destroyView(tileRendererView_);
  tileRendererView_ = nullptr;
  errorCover_.reset();
  infoButton_.reset();
  attributionLabel_.reset();
  attributionLogo_.reset();
}

// For services that end before the view does. Nulling both pointers makes the destructor and the
// later null checks skip them, so the view can live on without tiles.
void UIMapView::forgetServices() {
  // The provider must not call back into a view that goes, and the renderer view is ours.
  if (tileDataProvider_) tileDataProvider_->unsubscribeProviderUpdates(nullptr, this);
  if (tileRenderer_ && tileRendererView_) tileRenderer_->destroyView(tileRendererView_);
  tileRendererView_ = nullptr;
  tileRenderer_ = nullptr;
  tileDataProvider_ = nullptr;
}

// The layer must not be null and must be removed before it is destroyed. It joins layers_ before
// the fit, so that its own bounds count.
void UIMapView::addLayer(IUIMapViewLayer* layer) {
  layers_.pushBack(layer);
  layer->onAttach(this);
  fitLayers(layer);
}

// Removes the first match and ignores an unknown layer. The map is not refitted afterwards.
void UIMapView::removeLayer(IUIMapViewLayer* layer) {
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i] != layer) continue;
    layer->onDetach(this);
    layers_.erase(i);
    // Clearing the capture keeps no pointer to a layer that its owner may now destroy.
    if (capturedLayer_ == layer) capturedLayer_ = nullptr;
    return;
  }
}

// Height over width, which is also the y of the view's bottom edge when lengths are measured in
// view widths. A view without width gives 0 instead of a division by zero.
float UIMapView::aspect() const {
  const UISize& size = *getSize();
  return size.width > 0.0f ? size.height / size.width : 0.0f;
}

void UIMapView::assignNow(const UIMapViewRectF64& rect) { mapRect_ = rect; }

// The immediate path for scroll steps. A candidate equal to the target, as when a pan is already
// held at the map's edge, costs no tile update and no redraw.
void UIMapView::applyCandidate(const UIMapViewRectF64& candidate) {
  if (candidate == mapRect_.target()) return;
  assignNow(candidate);
  updateTiles(false);
  setNeedsDisplay(false);
}

// The comparison is with the target, not the value shown, so asking again for the rectangle an
// animation is already heading to does not restart it. rect must not be null; params may be, which
// gives default parameters.
void UIMapView::setViewRect(const UIMapViewRectF64* rect, bool animated, const AnimationParams* params) {
  if (*rect == mapRect_.target()) return;
  if (!animated) {
    assignNow(*rect);
    updateTiles(false);
    setNeedsDisplay(false);
    return;
  }
  const AnimationParams p = params ? *params : AnimationParams{};
  UIAnimationManager* manager = UIAnimation::manager();
  // The earlier animation is cancelled first, so that two animations do not drive mapRect_ at
  // once.
  if (animationHandle_) manager->cancel(animationHandle_);
  const UIMapViewRectF64 target = *rect;
  animationHandle_ = UIAnimation::animate(
      manager, p.duration,
      [this, target](UIAnimationController*) {
        // While this flag is set, onRunLoopUpdate refreshes tiles on each pass with force true.
        // The completion below does one last update with force false and clears it.
        animating_ = true;
        mapRect_ = target;
      },
      [this](uint32_t, UIAnimationController*) {
        updateTiles(false);
        setNeedsDisplay(false);
        animating_ = false;
      },
      p.easing, ANIMATION_OPTIONS, this);
}

void UIMapView::setMapBounds(const UIMapViewRectF64* rect) {
  if (!rect->isValid() || *rect == mapRect_.target()) return;
  assignNow(*rect);
  updateTiles(false);
  setNeedsDisplay(false);
}

// Finds where the point lies in the view now and shifts the map by its distance from the middle.
// Both axes are divided by the width, because mapRect_ measures y in view widths too.
void UIMapView::setCenter(const UIMapViewPoint* point, bool animated, const AnimationParams* params) {
  const UISize& size = *getSize();
  UIPoint at;
  mapPointToView(&at, point);
  const double W = size.width;
  const UIMapViewRectF64 rect =
      shifted(mapRect_.current(), (size.width / 2.0f - at.x) / W, (size.height / 2.0f - at.y) / W);
  setViewRect(&rect, animated, params);
}

// Takes the largest scale at which the target fits both ways, then centres it. With aspect 0.5 and
// a target of x 0.25 to 0.75 and y 0.25 to 0.5, s is min(2, 2) = 2 and the result is {-0.5, -0.5,
// 1.5, 1.5}. The target needs extent on at least one axis, or the scale is infinite.
UIMapViewRectF64* UIMapView::fitRectToView(UIMapViewRectF64* out, const UIMapViewMapRect& target) const {
  const double a = aspect();
  const double x0 = target.topLeft.x;
  const double y0 = target.topLeft.y;
  const double rw = target.bottomRight.x - x0;
  const double rh = target.bottomRight.y - y0;
  const double s = std::min(1.0 / rw, a / rh);
  UIMapViewRectF64 rect{-s * x0, -s * y0, -s * x0 + s, -s * y0 + s};
  // Limiting may shrink the rectangle, so the centring below uses the width read afterwards.
  limitZoom(&rect);
  const double w = rect.width();
  const float dx = static_cast<float>(0.5 - (w * (x0 + rw / 2.0) + rect.left));
  float dy = static_cast<float>(a / 2.0 - (w * (y0 + rh / 2.0) + rect.top));
  // Vertically the world does not repeat, so centring gives way to the edges: the first case puts
  // the world's top at the view's top, the second its bottom at the view's bottom.
  if (dy + rect.top > 0.0) {
    dy = static_cast<float>(-rect.top);
  } else if ((a - (rect.top + dy)) / w > 1.0) {
    dy = static_cast<float>(a - w - rect.top);
  }
  *out = shifted(rect, dx, dy);
  return out;
}

void UIMapView::zoomToRect(const UIMapViewMapRect& rect, bool animated) {
  UIMapViewRectF64 fitted;
  fitRectToView(&fitted, rect);
  setViewRect(&fitted, animated, nullptr);
}

void UIMapView::inflateMapRect(UIMapViewMapRect* rect, float factor) {
  const double w = std::max(rect->bottomRight.x - rect->topLeft.x, kMinimumInflation);
  const double h = std::max(rect->bottomRight.y - rect->topLeft.y, kMinimumInflation);
  rect->topLeft.x = std::max(0.0, rect->topLeft.x - factor * w);
  rect->bottomRight.x = std::min(1.0, rect->bottomRight.x + factor * w);
  rect->topLeft.y = std::max(0.0, rect->topLeft.y - factor * h);
  rect->bottomRight.y = std::min(1.0, rect->bottomRight.y + factor * h);
}

// Layers without valid bounds are left out. The result stays empty() if none has any, so callers
// must test isValid() before using it.
void UIMapView::getLayersBoundingRect(UIMapViewRectF64* out) const {
  UIMapViewRectF64 all = UIMapViewRectF64::empty();
  for (IUIMapViewLayer* layer : layers_) {
    UIMapViewRectF64 bounds = UIMapViewRectF64::empty();
    layer->getBoundingRect(&bounds);
    if (bounds.isValid()) all = unionOf(all, bounds);
  }
  *out = all;
}

void UIMapView::showAllLayers(bool animated) {
  UIMapViewRectF64 all;
  getLayersBoundingRect(&all);
  if (!all.isValid()) return;
  UIMapViewMapRect rect = mapRectOf(all);
  inflateMapRect(&rect, kLayerFitInflation);
  UIMapViewRectF64 fitted;
  fitRectToView(&fitted, rect);
  setViewRect(&fitted, animated, nullptr);
}

// Uses the bounds of all layers whichever layer is passed; the argument is ignored. Without valid
// bounds the fallback rectangle is shown.
void UIMapView::fitLayers(IUIMapViewLayer*) {
  if (!autoFitToLayers_) return;
  UIMapViewRectF64 all;
  getLayersBoundingRect(&all);
  UIMapViewMapRect target = fallbackRect_;
  if (all.isValid()) {
    target = mapRectOf(all);
    inflateMapRect(&target, kLayerFitInflation);
  }
  // An unchanged target is not applied again, so a repeated call does not undo the user's panning
  // and zooming.
  if (target == lastFittedRect_) return;
  lastFittedRect_ = target;
  zoomToRect(target, true);
}

// The levels are set to 0 to match those from mapRectOf, so the comparison in fitLayers does not
// differ by level alone.
void UIMapView::setFallbackRect(const UIMapViewMapRect& rect) {
  fallbackRect_ = rect;
  fallbackRect_.topLeft.level = 0;
  fallbackRect_.bottomRight.level = 0;
  fitLayers(nullptr);
}

// Only sets the flag; the next addLayer or setFallbackRect does the fitting.
void UIMapView::setAutoFitToLayers(bool enabled) { autoFitToLayers_ = enabled; }

// Keeps view width times world width times minimumExtent_ at 100 or less by shrinking about the
// view's middle. With a view 500 wide, minimumExtent_ 0.001 and w 400, 0.5 exceeds 0.25, so k is
// 0.5 and w becomes 200.
void UIMapView::limitZoom(UIMapViewRectF64* rect) const {
  const double W = getSize()->width;
  const double w = rect->width();
  if (W * minimumExtent_ > 100.0 / w) {
    const double k = 100.0 / (minimumExtent_ * W * w);
    *rect = scaledAbout(*rect, k, 0.5, aspect() / 2.0);
  }
}

// Scales about p, so the map point under it stays put: {0, 0, 1, 1} zoomed by 2 at px 0.5 spans
// -0.5 to 1.5 in x. Returns false and changes nothing when the candidate is refused.
bool UIMapView::zoomAtPoint(const UIPoint* p, float factor, bool animated, const AnimationParams* params) {
  const double W = getSize()->width;
  const double a = aspect();
  const double px = p->x / W;
  const double py = p->y / W;
  const UIMapViewRectF64& r = mapRect_.current();
  const UIMapViewRectF64 candidate{(r.left - px) * factor + px, (r.top - py) * factor + py,
                                   (r.right - px) * factor + px, (r.bottom - py) * factor + py};
  const double w = candidate.width();
  // A view without width, or a factor that is no positive number, gives no rectangle to keep.
  if (!(W > 0.0) || !(w > 0.0) || !std::isfinite(candidate.left) || !std::isfinite(candidate.top) ||
      !std::isfinite(candidate.right) || !std::isfinite(candidate.bottom)) {
    return false;
  }
  // Refuses a zoom that would show space above or below the world, instead of moving the anchor
  // point.
  if (candidate.top > 0.0 || (a - candidate.top) / w > 1.0) return false;
  // Only zooming in is held to the limit, so a view already past it can still zoom out.
  if (factor > 1.0f && W * minimumExtent_ > 100.0 / w) return false;
  setViewRect(&candidate, animated, params);
  return true;
}

UIMapViewRectF64* UIMapView::translateContentRect(const UIPoint* offset, const UIMapViewRectF64* source,
                                                  UIMapViewRectF64* translatedContentRect) const {
  FATAL_ASSERT(translatedContentRect);
  const float W = getSize()->width;
  // Without a width a view offset moves the map by no finite amount: it stays.
  if (!(W > 0.0f)) {
    *translatedContentRect = *source;
    return translatedContentRect;
  }
  // Only y is held at the world's edges; x runs on freely because the map repeats sideways. With
  // top -0.2 and dy 0.3 the sum is above 0, so dy becomes 0.2 and the top lands on 0.
  const float a = static_cast<float>(aspect());
  const float dx = offset->x / W;
  float dy = offset->y / W;
  const float top = static_cast<float>(source->top);
  const float w = static_cast<float>(source->width());
  if (dy + top > 0.0f) {
    dy = -top;
  } else if ((a - (top + dy)) / w > 1.0f) {
    dy = a - w - top;
  }
  *translatedContentRect = shifted(*source, dx, dy);
  return translatedContentRect;
}

void UIMapView::saveViewRect() { savedRect_ = mapRect_.current(); }

// The offset is the whole distance since saveViewRect, not since the last call, so clamping and
// rounding do not add up during a drag.
void UIMapView::panFromSavedRect(const UIPoint* offset, bool animated) {
  UIMapViewRectF64 rect;
  translateContentRect(offset, &savedRect_, &rect);
  setViewRect(&rect, animated, nullptr);
}

// Divides by 2^level to get world units (x 6 at level 3 is 0.75), picks the repeat of the world
// that is in view, and applies mapRect_. visibleRect_ must be up to date.
UIPoint* UIMapView::mapPointToView(UIPoint* out, const UIMapViewPoint* point) const {
  const double scale = std::ldexp(1.0, static_cast<int>(point->level));
  double x = point->x / scale;
  const double y = point->y / scale;
  const UIMapViewRectF64& v = visibleRect_;
  double l = v.left;
  double r = v.right;
  const auto inside = [&] { return x > v.left && x < v.right; };
  // l and r only count the repeats to try; the test uses the unshifted view. With 0.9 to 1.3
  // visible, x 0.1 becomes 1.1 and is inside, while 0.5 goes to 1.5 and the second loop brings it
  // back.
  while (r > 1.0 && !inside()) {
    x += 1.0;
    l -= 1.0;
    r -= 1.0;
  }
  while (l < 0.0 && !inside()) {
    x -= 1.0;
    l += 1.0;
  }
  const UIMapViewRectF64& m = mapRect_.current();
  const double W = getSize()->width;
  const double w = m.width();
  out->x = static_cast<float>((x * w + m.left) * W);
  out->y = static_cast<float>((y * w + m.top) * W);
  return out;
}

UIMapViewPoint* UIMapView::viewPointToMap(UIMapViewPoint* out, const UIPoint* point, uint32_t level) const {
  const UIMapViewRectF64& m = mapRect_.current();
  const double W = getSize()->width;
  const double w = m.width();
  double x = (point->x / W - m.left) / w;
  const double y = (point->y / W - m.top) / w;
  double l = visibleRect_.left;
  double r = visibleRect_.right;
  const auto inside = [&] { return x > 0.0 && x < 1.0; };
  while (r > 1.0 && !inside()) {
    x -= 1.0;
    r -= 1.0;
  }
  while (l < 0.0 && !inside()) {
    x += 1.0;
    l += 1.0;
  }
  const double scale = std::ldexp(1.0, static_cast<int>(level));
  *out = {x * scale, y * scale, level};
  return out;
}

UIMapViewTransform* UIMapView::getMapToViewTransform(UIMapViewTransform* out, uint32_t level) const {
  const UIMapViewRectF64& m = mapRect_.current();
  const double W = getSize()->width;
  // View units per map unit at this level: a width of 512 with w 2 at level 3 gives 1024 / 8 =
  // 128.
  const double scale = m.width() * W / std::ldexp(1.0, static_cast<int>(level));
  *out = {W * m.left, W * m.top, scale, scale};
  return out;
}

void UIMapView::updateVisibleRect() {
  const float a = static_cast<float>(aspect());
  UIMapViewRectF64 r = mapRect_.current();
  double w = r.width();
  // The world is kept at least as wide as the view: 0.2 to 0.8 is widened about its centre to 0 to
  // 1, with the top unchanged.
  if (w < 1.0) {
    const double m = (r.left + r.right) / 2.0;
    r.left = m - 0.5;
    r.right = m + 0.5;
    r.bottom = r.top + 1.0;
    w = 1.0;
  }
  const float f = static_cast<float>((a - r.top) / w);
  // The view reaches below the world's bottom edge, so the map is enlarged about the view's
  // origin. With aspect 1.5, top 0 and w 1, f is 1.5 and the world grows to a height of 1.5, just
  // filling the view.
  if (f > 1.0f) {
    const double s = std::max(f, a);
    r = {r.left * s, r.top * s, r.right * s, r.bottom * s};
    if (r.top > 0.0) {
      r.bottom -= r.top;
      r.top = 0.0;
    }
    w = r.width();
  }
  // A running animation writes the value on its next step.
  if (!mapRect_.isAnimating() && !(r == mapRect_.current())) mapRect_.setImmediate(r);
  // Solves x * w + left for the view's edges: {-0.5, -0.5, 1.5, 1.5} with aspect 0.5 gives {0.25,
  // 0.25, 0.75, 0.5}.
  visibleRect_ = {-r.left / w, -r.top / w, (1.0 - r.left) / w, (a - r.top) / w};
}

void UIMapView::updateTiles(bool force) {
  if (mapServerState_ == MS_Refused) return;
  // Must come first, since it may correct mapRect_, which the renderer reads below, and it sets
  // the visibleRect_ given to the layers.
  updateVisibleRect();
  if (tileRendererView_) {
    const uint16_t previous = zoomLevel_;
    const UIMapViewRectF64& r = mapRect_.current();
    const bool cacheOnly = force || (mapServerState_ == MS_Limited && !noForcedUpdateWhenLimited_);
    zoomLevel_ = tileRendererView_->update({r.left, r.top, r.right, r.bottom}, cacheOnly);
    // True when the zoom passes aerialLevel_ in either direction: if that is 14, both 13 to 14 and
    // 14 to 13 count, but 14 to 15 does not. The attribution is refreshed only then.
    const bool crossed = (previous < aerialLevel_ && aerialLevel_ <= zoomLevel_) ||
                         (zoomLevel_ < aerialLevel_ && aerialLevel_ <= previous);
    if (crossed && tileDataProvider_) {
      const map::TileAttribution* attribution = tileDataProvider_->lockAttribution();
      updateAttribution(attribution, true);
      tileDataProvider_->unlockAttribution();
    }
  }
  // Until a layout has given the view a size there is no viewport to hand to the layers.
  if (viewport_.width() == 0.0f && viewport_.height() == 0.0f) return;
  for (IUIMapViewLayer* layer : layers_) layer->update(this, &visibleRect_, &viewport_, zoomLevel_);
}

void UIMapView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  const UISize size = *getSize();
  const UIPoint origin = *getPosition();
  if (tileRendererView_ && size.width > 0.0f && size.height > 0.0f) {
    tileRendererView_->resize(wholePixels(size.width), wholePixels(size.height));
  }
  viewport_ = {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  kinetic_.setBounds({size.width, size.height}, {FLT_MAX, FLT_MAX}, false);
  const double a = aspect();
  UIMapViewRectF64 r = mapRect_.current();
  limitZoom(&r);
  const double ratio = (r.top + a) / r.width();
  if (r.top > 0.0) {
    const float shift = static_cast<float>(r.top);
    r.top -= shift;
    r.bottom -= shift;
  } else if (ratio > 1.0) {
    r = scaledAbout(r, 1.0 / ratio, 0.5, a / 2.0);
  }
  // During an animation the corrected rectangle is not written, so the animation is not cut short.
  if (!mapRect_.isAnimating()) mapRect_.setImmediate(r);
  updateTiles(false);
  if (onResize) onResize(size);
}

uint32_t UIMapView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  if (tileRendererView_) tileRendererView_->setEnabled(isVisibleInHierarchy(true));
  if (animating_) {
    updateTiles(true);
    setNeedsDisplay(false);
  }
  if (autoScroll_) {
    // The saved rectangle is renewed on each pass, so autoScrollVelocity_ is an offset per pass
    // and does not scale with elapsedMs.
    savedRect_ = mapRect_.current();
    UIMapViewRectF64 candidate;
    translateContentRect(&autoScrollVelocity_, &savedRect_, &candidate);
    applyCandidate(candidate);
  }
  if (flinging_) {
    if (kinetic_.step(elapsedMs)) {
      const UIPoint& at = kinetic_.getPosition();
      // The fling is measured from the press point and applied to the rectangle saved earlier, so
      // each step replaces the last instead of adding to it.
      const UIPoint offset{at.x - pressPoint_.x, at.y - pressPoint_.y};
      UIMapViewRectF64 candidate;
      translateContentRect(&offset, &savedRect_, &candidate);
      applyCandidate(candidate);
    }
    if (kinetic_.isStopped()) flinging_ = false;
  }
  return 0;
}

void UIMapView::onDraw(UIDrawContext* ctx) {
  setNeedsDisplay(false);
  // The map stays undrawn until an attribution label or logo exists. This return comes before the
  // clip is pushed, so push and pop stay paired.
  if ((!attributionLabel_ && !attributionLogo_) || mapServerState_ == MS_Refused) return;
  const UISize& drawn = *ctx->getSize();
  ctx->pushClipRect({0.0f, 0.0f, drawn.width, drawn.height});
  if (tileRendererView_) {
    if (rhi::Texture* texture = tileRendererView_->renderTexture()) {
      const rhi::TextureDesc desc = rhi::getTextureDesc(texture);
      const UISize& size = *getSize();
      const UIRect source{0.0f, 0.0f, 1.0f, 1.0f};
      // The texture has whole-pixel sides, so it is stretched over the exact view size.
      ctx->drawBitmapFit(texture, desc.width, desc.height, {0.0f, 0.0f, size.width, size.height}, &source, 1.0f,
                         0.0f);
    }
  }
  for (IUIMapViewLayer* layer : layers_) layer->draw(this, ctx, &visibleRect_);
  ctx->popClipRect();
}
