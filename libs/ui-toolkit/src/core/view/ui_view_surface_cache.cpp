/*
 * Keeps views as bitmaps, so that a view that has not changed can be drawn by copying its surface.
 * Changes leave marks in needsImmediateRedraw_; updateSurfaceCaches follows those marks down the
 * tree, and renderSurface redraws a marked cached view, either into a surface of its own or into
 * the one its ancestor is rendering at that moment. drawCachedSurface then draws the finished
 * surface, placed by the cache mode and turned by the view's rotation. The update has to come
 * first, because drawCachedSurface uses the render target without checking for it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/profile_zone.h"
#include "core/view/surface_refusal.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_surface_cache.h"
#include "ui/core/view/ui_view.h"

namespace {

// Row-vector 4 x 4 matrices, row-major.
void multiply(const float a[16], const float b[16], float out[16]) {
  // Summed into a local array so that out may be the same matrix as a, which perspectiveMatrix
  // relies on; writing straight to out would overwrite entries that later sums still read.
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = sum;
    }
  }
  std::memcpy(out, r, sizeof(r));
}

void identity(float m[16]) {
  std::fill(m, m + 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void translation(float m[16], float x, float y, float z) {
  identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

}  // namespace

// Adds the shadow outsets, held as left, top, right, bottom. With outsets 4, 2, 4, 6 a view of 100
// x 30 needs a surface of 108 x 38.
UISize UIView::fullSize(const UISize& size) const {
  return {size.width + shadowOutsets_[0] + shadowOutsets_[2], size.height + shadowOutsets_[1] + shadowOutsets_[3]};
}

// Ignores the mode already set and modes whose kind bits are 0x10000. Otherwise the view first
// loses its own-layer flag, and then caching is switched on or off by whether the kind bits are
// non-zero.
void UIView::setCacheMode(uint32_t mode) {
  FATAL_ASSERT(mode != CRM_ModeMask);
  if (mode == cacheMode_ || (mode & CRM_ModeMask) == 0x10000) return;
  if (drawFlags_ & DRF_OwnLayer) {
    drawFlags_ &= ~DRF_OwnLayer;
    if (needsImmediateRedraw_ != IRM_Self) setNeedsDisplay(false);
  }
  const bool hasKind = (mode & CRM_ModeMask) != 0;
  if (hasKind && !isDisplayCache()) {
    cacheMode_ = mode;
    forgetDrawn();
    setNeedsDisplay(false);
  } else if (!hasKind && isDisplayCache()) {
    // The old mode stays in cacheMode_ until the redraw has been requested, while the branch above
    // stores the new mode before its request. In both directions setNeedsDisplay therefore runs
    // with the caching mode in place.
    dropSurface();
    setNeedsDisplay(true);
    cacheMode_ = mode;
    forgetDrawn();
  }
}

// DFM_Descendants leaves this view's own flags alone and DFM_Self stops before the subviews. Below
// the first level each view gets DFM_SelfAndDescendants, so the change reaches the whole branch
// apart from removed entries.
void UIView::setDrawFlags(uint8_t mask, bool set, uint32_t mode) {
  if (mode != DFM_Descendants) {
    const uint8_t flags = set ? (drawFlags_ | mask) : (drawFlags_ & ~mask);
    if (flags != drawFlags_) {
      drawFlags_ = flags;
      if (needsImmediateRedraw_ != IRM_Self) {
        // The second argument is true when this view is cached without a layer of its own: its
        // pixels then sit in an ancestor's surface, which has to be redrawn too.
        if (parent_) markNeedsDisplay(parent_, cacheMode_ != 0 && !(flags & DRF_OwnLayer), false);
        needsImmediateRedraw_ = IRM_Self;
      }
    }
  }
  if (mode == DFM_Self) return;
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index >= 0) subviews_[i].view->setDrawFlags(mask, set, DFM_SelfAndDescendants);
  }
}

// Moves the anchor to the origin, turns about x, then y, then z, applies the perspective and moves
// back. With row vectors the step multiplied on the right comes later, so swapping two calls
// changes the result.
void UIView::perspectiveMatrix(float out[16], const UIVector3D& rotation, const UIVector3D& anchor,
                               const UISize& size) {
  const float ax = anchor.x * size.width;
  const float ay = anchor.y * size.height;
  const float az = anchor.z * 100.0f;
  float m[16];
  translation(m, -ax, -ay, -az);
  const float cx = std::cos(rotation.x), sx = std::sin(rotation.x);
  const float x[16] = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
  multiply(m, x, m);
  const float cy = std::cos(rotation.y), sy = std::sin(rotation.y);
  const float y[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
  multiply(m, y, m);
  const float cz = std::cos(rotation.z), sz = std::sin(rotation.z);
  const float z[16] = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  multiply(m, z, m);
  float d[16];
  identity(d);
  // This entry makes w = 1 - z / 1000: a point at z = 500 gets w = 0.5 and lands twice as far from
  // the anchor after the division. The anchor itself has z = 0 here and stays put.
  d[2 * 4 + 3] = -0.001f;  // perspective at depth 1000
  multiply(m, d, m);
  float back[16];
  translation(back, ax, ay, az);
  multiply(m, back, out);
}

// Returns where content of size c goes within an area of size a. Values that match no placement
// keep the content's size at the top left.
UIRect UIView::placeSurface(uint32_t placement, const UISize& c, const UISize& a) {
  const float left[3] = {0.0f, (a.width - c.width) / 2.0f, a.width - c.width};
  const float top[3] = {0.0f, (a.height - c.height) / 2.0f, a.height - c.height};
  if (placement >= 2 && placement <= 9) {
    // Placements 2 to 9 read as a 3 x 3 grid without its top-left cell: 4 and 7 left, 2, 5 and 8
    // centre, 3, 6 and 9 right; 2 and 3 top, 4 to 6 centre, 7 to 9 bottom.
    const int column = static_cast<int>(placement - 1) % 3;
    const int row = static_cast<int>(placement - 1) / 3;
    const float x = left[column];
    const float y = top[row];
    return {x, y, x + c.width, y + c.height};
  }
  if (placement == CP_Stretch) return {0.0f, 0.0f, a.width, a.height};
  if (placement == CP_AspectFit || placement == CP_AspectFill) {
    // r is the content's height over its width. Content of 100 x 50 in an area of 200 x 200 has r
    // = 0.5 against 1: fitting takes the full width and a height of 100, from y = 50 to 150, while
    // filling takes the full height and a width of 400, from x = -100 to 300, beyond both sides.
    const float r = c.height / c.width;
    const bool fitsWidth = placement == CP_AspectFit ? !(a.height / a.width > r) : r < a.height / a.width;
    if (fitsWidth) {
      const float w = a.height / r;
      return {(a.width - w) / 2.0f, 0.0f, (a.width + w) / 2.0f, a.height};
    }
    const float h = a.width * r;
    return {0.0f, (a.height - h) / 2.0f, a.width, (a.height + h) / 2.0f};
  }
  return {0.0f, 0.0f, c.width, c.height};
}

bool UIView::drawCachedSurface(UIDrawContext* ctx, const UIPoint& origin, const UISize& size) {
  const UIDrawSurfaceCache& cache = drawSurfaceCache_;
  const bool sizeChanged = !(size == cache.renderedSize);
  uint32_t placement = cacheMode_ & CRM_PlacementMask;
  // The surface still shows the size it was rendered at, so until it is rendered again a resize
  // mode without placement bits scales it with its proportions kept.
  if (sizeChanged && cacheMode_ == CRM_ResizeKind) placement = CP_AspectFit;
  const UIRect dest = placeSurface(placement, cache.contentSize, fullSize(size));
  const auto snapped = [ctx](float v) { return ctx->isSubpixel() ? v : ctx->snap(v); };
  ctx->setTranslation({snapped(origin.x - shadowOutsets_[0]), snapped(origin.y - shadowOutsets_[1])});
  const UIRect source{0.0f, 0.0f, cache.sourceSize.width, cache.sourceSize.height};
  const UIVector3D& rotation = rotation_.current();
  if (rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f) {
    // Filtering matters once the surface is scaled or sits between pixels, as during a size or
    // position change; a settled surface is copied without it and stays sharp.
    const bool linear = sizeChanged || hasLayoutChanges(UILayoutChange::LC_Size | UILayoutChange::LC_Position);
    return ctx->drawBitmap(cache.renderTarget->getRenderTarget(), &source, &dest, ctx->getOpacity(), linear ? 1 : 0,
                           nullptr);
  }
  float matrix[16];
  perspectiveMatrix(matrix, rotation, anchorPoint_, size);
  return ctx->drawBitmap(cache.renderTarget->getRenderTarget(), &source, &dest, ctx->getOpacity(), 1, matrix);
}

void UIView::updateSurfaceCaches(UIDrawContext* ctx) {
  ProfileZone zone("UIView::updateSurfaceCaches");
  const float zero = ctx->isSubpixel() ? 0.0f : ctx->snap(0.0f);
  const UIPoint offset{zero, zero};
  updateSurfaceCache(this, ctx, &offset, true);
}

// IRM_None ends a branch. A view that is not cached, or is marked IRM_Descendants, passes the walk
// on to its subviews, and a cached view marked IRM_Self is rendered. A hidden or empty view loses
// its mark without being drawn.
bool UIView::updateSurfaceCache(UIView* view, UIDrawContext* ctx, const UIPoint* offset, bool createLayer) {
  if (view->needsImmediateRedraw_ == IRM_None) return true;
  bool ok = true;
  const UISize size = view->size_.target();
  if (!view->hidden_ && size.width > 0.0f && size.height > 0.0f) {
    if (!view->isDisplayCache() || view->needsImmediateRedraw_ == IRM_Descendants) {
      for (size_t i = 0; i < view->subviews_.size(); ++i) {
        if (view->subviews_[i].sort_index < 0) continue;
        std::shared_ptr<UIView> subview = view->subviews_[i].view;
        // The call stands before && ok, so one failed subview does not keep its siblings from
        // being updated.
        ok = updateSurfaceCache(subview.get(), ctx, offset, true) && ok;
      }
    } else {
      ok = view->renderSurface(ctx, offset, createLayer);
    }
  }
  // A failure leaves the mark in place on the way up, so the next pass comes down this branch
  // again.
  if (!ok) return false;
  view->needsImmediateRedraw_ = IRM_None;
  return true;
}

// With createLayer the view gets a surface of its own. Without it the view draws into the target
// that is already open, at offset plus its position, and gives up any surface it had.
bool UIView::renderSurface(UIDrawContext* ctx, const UIPoint* offset, bool createLayer) {
  FATAL_ASSERT(needsImmediateRedraw_ == IRM_Self && isDisplayCache());
  bool ok = true;
  const UISize size = size_.target();
  const float* outsets = shadowOutsets_;
  const UISize full = fullSize(size);
  const auto snapped = [ctx](float v) { return ctx->snap(v); };
  ctx->setPixelSnapping(false);
  const float opacity = ctx->getOpacity();
  UIDrawSurfaceCache& cache = drawSurfaceCache_;
  UIPoint origin;
  UIPoint drawOrigin;
  if (!createLayer) {
    dropSurface();
    surface_refusal::clear(&cache);
    const UIPoint& position = position_.target();
    origin = {offset->x + position.x, offset->y + position.y};
    if (hasShadowOutsets()) {
      ctx->setTranslation({snapped(origin.x - outsets[0]), snapped(origin.y - outsets[1])});
      ctx->setSize(full);
      const UIPoint zero{};
      drawShadow(ctx, &zero, &size);
    }
    // Set for this view and the subviews drawn after it, and restored at the end. A context
    // opacity of 0.5, an alpha of 0.8 and a disabled view give 0.5 * 0.8 * 0.5 = 0.2.
    ctx->setOpacity(opacity * alpha_.target() * (enabled_ ? 1.0f : 0.5f));
    drawOrigin = origin;
  } else {
    // A surface of the right size is drawn over again; another size needs a new target.
    if (cache.renderTarget && !(cache.renderedSize == size)) dropSurface();
    if (!cache.renderTarget) {
      ProfileZone zone("UIView::display#createBitmapRenderTarget");
      cache.renderedSize = size;
      if (UINativeRenderTarget* target = ctx->createBitmapRenderTarget(full)) {
        cache.renderTarget = ctx->createSurfaceCache(target);
        const float s = ctx->getScale();
        uint32_t pixelWidth = 0;
        uint32_t pixelHeight = 0;
        ctx->getTargetPixelSize(target, &pixelWidth, &pixelHeight);
        // The target may be larger than asked (whole pixels, a minimum size): its excess.
        const UISize excess{(pixelWidth - static_cast<float>(static_cast<int>(full.width * s + 0.5f))) / s,
                            (pixelHeight - static_cast<float>(static_cast<int>(full.height * s + 0.5f))) / s};
        // The requested size after rounding to pixels, back in view units. At scale 1.5 a full
        // width of 101 rounds to 152 pixels; a target 160 pixels wide has an excess of 8 / 1.5 =
        // 5.33, which leaves 106.67 - 5.33 = 101.33.
        cache.contentSize = {pixelWidth / s - excess.width, pixelHeight / s - excess.height};
        cache.sourceSize = {full.width - excess.width, full.height - excess.height};
      }
    }
    if (!cache.renderTarget) {
      // Larger than a surface can be (or none to be had): the display pass draws the view itself,
      // and its cached subviews, which would have drawn into its surface, get surfaces of their own.
      surface_refusal::mark(&cache);
      for (size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].sort_index < 0) continue;
        std::shared_ptr<UIView> subview = subviews_[i].view;
        if (subview->isDisplayCache() && !subview->drawSurfaceCache_.renderTarget &&
            !surface_refusal::isRefused(subview->drawSurfaceCache_))
          subview->needsImmediateRedraw_ = IRM_Self;
        ok = updateSurfaceCache(subview.get(), ctx, offset, true) && ok;
      }
      needsImmediateRedraw_ = IRM_None;
      return ok;
    }
    UIColor clear;
    if (drawFlags_ & DRF_Opaque) getEffectiveBackgroundColor(&clear, true);
    ctx->beginDrawToBitmapRenderTarget(cache.renderTarget->getRenderTarget(), &clear);
    origin = *ctx->getOrigin();
    drawOrigin = origin;
    if (hasShadowOutsets()) {
      ctx->setSize(full);
      const UIPoint zero{};
      drawShadow(ctx, &zero, &size);
      drawOrigin = {origin.x + outsets[0], origin.y + outsets[1]};
    }
  }
  // Rounding is applied to the translation alone. Subviews receive the unrounded drawOrigin as
  // their offset, so rounding errors do not add up from level to level.
  const UIPoint translation{snapped(drawOrigin.x), snapped(drawOrigin.y)};
  ctx->setTranslation(translation);
  ctx->setSize(size);
  if (clipsToBounds_) ctx->pushClipRect({0.0f, 0.0f, size.width, size.height});
  // Cleared before drawing so that a redraw requested from within onDraw shows up as a fresh
  // IRM_Self. That counts as a failure below and keeps the view marked for another pass.
  needsImmediateRedraw_ = IRM_None;
  {
    ProfileZone zone("UIView::onDraw");
    drawSelfAt(this, &drawOrigin, translation, &size, ctx);
  }
  if (needsImmediateRedraw_ == IRM_Self) ok = false;
  // Marks from the subviews stop at this surface while it is being rendered.
  needsImmediateRedraw_ = IRM_Self;
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    const bool ownLayer = (subview->drawFlags_ & DRF_OwnLayer) != 0;
    // This surface is being painted anew, so a cached subview that lives in it has to paint again
    // even if nothing about it changed. One with its own layer keeps its pixels and follows its
    // own mark.
    if (subview->isDisplayCache() && !ownLayer && subview->needsImmediateRedraw_ != IRM_Self)
      subview->needsImmediateRedraw_ = IRM_Self;
    ok = updateSurfaceCache(subview.get(), ctx, &drawOrigin, ownLayer) && ok;
  }
  // A surface being rendered must survive the drawing of the view and its subviews; switching
  // caching off from onDraw, for instance, calls dropSurface on it.
  FATAL_ASSERT(!createLayer || drawSurfaceCache_.renderTarget);
  if (clipsToBounds_) ctx->popClipRect();
  if (createLayer) {
    ctx->endDrawToBitmapRenderTarget();
  } else {
    ctx->setOpacity(opacity);
  }
  return ok;
}
