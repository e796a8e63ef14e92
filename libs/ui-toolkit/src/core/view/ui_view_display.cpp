#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/profile_zone.h"
#include "core/view/surface_refusal.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace {
constexpr uint32_t PENDING_GEOMETRY = UILayoutChange::LC_Size | UILayoutChange::LC_Position;

// A background of at least COVER_SEARCH_AREA device pixels looks among the first
// COVER_SEARCH_VIEWS views below it for the opaque backgrounds of plain views (at most MAX_COVERS,
// the largest kept) and is filled only where none of them fills it again. A smaller one of at
// least FEW_COVERS_AREA with at most FEW_COVERS_SUBVIEWS subviews (a video pane's background under
// its title bar and picture) looks among the first FEW_COVERS_VIEWS; one with more subviews is
// filled whole, as the search and the split fill would cost more than the pixels they save.
constexpr float COVER_SEARCH_AREA = 65536.0f;
constexpr int COVER_SEARCH_VIEWS = 192;
constexpr float FEW_COVERS_AREA = 16384.0f;
constexpr size_t FEW_COVERS_SUBVIEWS = 4;
constexpr int FEW_COVERS_VIEWS = 8;
constexpr size_t MAX_COVERS = 32;
// Cairo keeps path coordinates in 1/256 pixel: an edge this close to a whole pixel lies on it.
constexpr double EDGE_TOLERANCE = 1.0 / 1024.0;
constexpr UIRect UNBOUNDED{-1e9f, -1e9f, 1e9f, 1e9f};
// How far inside a view's opaque drawing rectangle its cover lies: a scaled picture's edge pixels
// are blended with what lies below.
constexpr double OPAQUE_DRAW_MARGIN = 2.0;
// How many subviews ahead the pass and the cover search start loading a view: a plain leaf is
// drawn in less time than a load from memory takes.
constexpr size_t DRAW_AHEAD = 2;
constexpr size_t SEARCH_AHEAD = 4;

bool isEmpty(const UIRect& r) { return !(r.right > r.left) || !(r.bottom > r.top); }
double area(const UIRect& r) { return isEmpty(r) ? 0.0 : double(r.right - r.left) * double(r.bottom - r.top); }
bool holds(const UIRect& a, const UIRect& b) {
  return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}
UIRect intersect(const UIRect& a, const UIRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The whole device pixels inside rect drawn at translation t, as cairo maps view units to them.
UIRect wholePixels(const UIRect& rect, const UIPoint& t, double scale) {
  const auto device = [scale](float offset, float v) { return (double(offset) + double(v)) * scale; };
  return {static_cast<float>(std::ceil(device(t.x, rect.left) - EDGE_TOLERANCE)),
          static_cast<float>(std::ceil(device(t.y, rect.top) - EDGE_TOLERANCE)),
          static_cast<float>(std::floor(device(t.x, rect.right) + EDGE_TOLERANCE)),
          static_cast<float>(std::floor(device(t.y, rect.bottom) + EDGE_TOLERANCE))};
}

// Boxes of whole device pixels, none inside another.
struct Covers {
  UIRect boxes[MAX_COVERS];
  size_t count = 0;
  // While the boxes are full: the first of the smallest, MAX_COVERS when not yet found since they
  // changed (every way to full appends, which forgets it).
  size_t smallest = MAX_COVERS;

  void add(const UIRect& box) {
    if (isEmpty(box)) return;
    bool inside = false;  // some box lies inside the new one
    for (size_t i = 0; i < count; ++i) {
      if (holds(boxes[i], box)) return;
      inside = inside || holds(box, boxes[i]);
    }
    if (inside) {
      size_t kept = 0;
      for (size_t i = 0; i < count; ++i)
        if (!holds(box, boxes[i])) boxes[kept++] = boxes[i];
      count = kept;
    }
    if (count < MAX_COVERS) {
      boxes[count++] = box;
      smallest = MAX_COVERS;
      return;
    }
    if (smallest == MAX_COVERS) {
      smallest = static_cast<size_t>(
          std::min_element(boxes, boxes + count, [](const UIRect& a, const UIRect& b) { return area(a) < area(b); }) -
          boxes);
    }
    if (area(box) > area(boxes[smallest])) {
      boxes[smallest] = box;
      smallest = MAX_COVERS;
    }
  }
};

// What subviews fill again over the background drawBackground is drawing: set by displayTree for
// the view it draws, emptied once its drawBackground returns.
Covers backgroundCovers;

// Fills rect but for the covers inside it: in bands between the covers' top and bottom edges, each
// but for the covers across it. Every edge inside rect lies on a cover's whole pixels, so each
// pixel gets what the one fill would give it.
[[gnu::noinline]] void fillAroundCovers(UIDrawContext* ctx, const UIRect& rect, const UIColor& color) {
  const UIRect whole = ctx->snapToPixels(rect);
  const double scale = ctx->getScale();
  const UIPoint& t = *ctx->getOrigin();
  // A cover in view units, when its edges map back onto the same pixels exactly.
  const auto local = [&](float device, float offset, float* out) {
    *out = static_cast<float>(double(device) / scale - double(offset));
    return (double(offset) + double(*out)) * scale == double(device);
  };
  UIRect boxes[MAX_COVERS];
  size_t n = 0;
  for (size_t i = 0; i < backgroundCovers.count; ++i) {
    const UIRect& d = backgroundCovers.boxes[i];
    UIRect c;
    if (local(d.left, t.x, &c.left) && local(d.top, t.y, &c.top) && local(d.right, t.x, &c.right) &&
        local(d.bottom, t.y, &c.bottom) && !isEmpty(c = intersect(c, whole))) {
      boxes[n++] = c;
    }
  }
  if (n == 0) {
    ctx->fillRect(rect, color, 0.0f);
    return;
  }
  float ys[2 * MAX_COVERS + 2];
  size_t bands = 0;
  ys[bands++] = whole.top;
  ys[bands++] = whole.bottom;
  for (size_t i = 0; i < n; ++i) {
    ys[bands++] = boxes[i].top;
    ys[bands++] = boxes[i].bottom;
  }
  std::sort(ys, ys + bands);
  bands = static_cast<size_t>(std::unique(ys, ys + bands) - ys);
  const bool subpixel = ctx->isSubpixel();
  ctx->setPixelSnapping(true);
  for (size_t k = 0; k + 1 < bands; ++k) {
    const float top = ys[k], bottom = ys[k + 1];
    UIRect across[MAX_COVERS];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i)
      if (boxes[i].top <= top && boxes[i].bottom >= bottom) across[m++] = boxes[i];
    std::sort(across, across + m, [](const UIRect& a, const UIRect& b) { return a.left < b.left; });
    float x = whole.left;
    for (size_t j = 0; j < m; ++j) {
      if (across[j].left > x) ctx->fillRect({x, top, across[j].left, bottom}, color, 0.0f);
      x = std::max(x, across[j].right);
    }
    if (x < whole.right) ctx->fillRect({x, top, whole.right, bottom}, color, 0.0f);
  }
  ctx->setPixelSnapping(subpixel);
}

// Most backgrounds have no covers: one fill, inline in the pass (the scratch boxes above are 512
// bytes to clear).
inline void fillBackground(UIDrawContext* ctx, const UIRect& rect, const UIColor& color) {
  if (backgroundCovers.count == 0) {
    ctx->fillRect(rect, color, 0.0f);
  } else {
    fillAroundCovers(ctx, rect, color);
  }
}
}  // namespace

struct UIView::CoverSearch {
  const UIDrawContext* ctx;
  Covers* covers;
  int budget;  // views left to visit
};

void UIView::searchCover(const UIView* view, const UIPoint& origin, const UIRect& clip, CoverSearch* search) {
  const UISize size = view->size_.current();
  // Only a view that displayTree draws itself, at full opacity, into the same target.
  if (--search->budget < 0 || view->hidden_ || !(view->alpha_.current() >= 1.0f) || !view->enabled_ ||
      view->isDisplayCache() || !(size.width > 0.0f) || !(size.height > 0.0f)) {
    return;
  }
  const UIDrawContext* ctx = search->ctx;
  const double scale = ctx->getScale();
  // Placed and snapped as displayTree and fillRect place and snap it.
  const bool snaps = !view->hasLayoutChanges(PENDING_GEOMETRY);
  const UIPoint t = snaps ? UIPoint{ctx->snap(origin.x), ctx->snap(origin.y)} : origin;
  const UIRect inner =
      view->clipsToBounds_ ? intersect(clip, wholePixels({0.0f, 0.0f, size.width + 0.5f, size.height + 0.5f}, t, scale))
                           : clip;
  if (isEmpty(inner)) return;
  const UIColor& background = view->cacheMode_ == 0 ? view->backgroundColor_.current() : view->backgroundColor_.target();
  if (background.a >= 1.0f && view->hasPlainBackground()) {
    const float* b = view->borderWidths_;
    UIRect fill = (view->decorationFlags_ & DF_InsetBorder) && view->borderColor_.a == 0.0f
                      ? UIRect{b[0], b[1], size.width - b[2], size.height - b[3]}
                      : UIRect{0.0f, 0.0f, size.width, size.height};
    if (snaps) {
      const float left = ctx->snap(fill.left), top = ctx->snap(fill.top);
      fill = {left, top, left + ctx->snap(fill.right - fill.left), top + ctx->snap(fill.bottom - fill.top)};
    }
    const UIRect box = intersect(wholePixels(fill, t, scale), inner);
    if (!isEmpty(box)) {
      // What its subviews fill lies inside it, mostly: the search goes on past them.
      search->covers->add(box);
      return;
    }
  }
  UIRect drawn;
  if (!(view->decorationFlags_ & DF_GradientBorder) && view->opaqueDrawRect(ctx, !snaps, &drawn)) {
    const auto device = [scale](float offset, float v) { return (double(offset) + double(v)) * scale; };
    const UIRect box = intersect({static_cast<float>(std::ceil(device(t.x, drawn.left) + OPAQUE_DRAW_MARGIN)),
                                  static_cast<float>(std::ceil(device(t.y, drawn.top) + OPAQUE_DRAW_MARGIN)),
                                  static_cast<float>(std::floor(device(t.x, drawn.right) - OPAQUE_DRAW_MARGIN)),
                                  static_cast<float>(std::floor(device(t.y, drawn.bottom) - OPAQUE_DRAW_MARGIN))},
                                 inner);
    if (!isEmpty(box)) {
      search->covers->add(box);
      return;
    }
  }
  const std::vector<UISubviewEntry>& entries = view->subviews_;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (search->budget <= 0) return;
    if (i + SEARCH_AHEAD < entries.size()) prefetchDrawn(entries[i + SEARCH_AHEAD].view.get());
    if (entries[i].sort_index < 0) continue;
    const UIPoint& p = entries[i].view->position_.current();
    searchCover(entries[i].view.get(), {origin.x + p.x, origin.y + p.y}, inner, search);
  }
}

bool UIView::paintsOver(const UIView* view, const UIDrawContext* ctx, const UIPoint* origin, uint32_t width,
                        uint32_t height) {
  if (!(ctx->getOpacity() >= 1.0f)) return false;
  // display's offset of the root.
  const float zero = ctx->isSubpixel() ? 0.0f : ctx->snap(0.0f);
  // The root's own background or one just below it.
  Covers covers;
  CoverSearch search{ctx, &covers, 16};
  searchCover(view, {zero - origin->x, zero - origin->y}, UNBOUNDED, &search);
  const UIRect target{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  return std::any_of(covers.boxes, covers.boxes + covers.count, [&](const UIRect& box) { return holds(box, target); });
}

void UIView::markNeedsDisplay(UIView* view, bool self, bool recursive) {
  if (view->needsImmediateRedraw_ == IRM_None || (view->needsImmediateRedraw_ == IRM_Descendants && self)) {
    if (view->parent_) {
      markNeedsDisplay(view->parent_, view->cacheMode_ != 0 && !(view->drawFlags_ & DRF_OwnLayer), false);
    }
    view->needsImmediateRedraw_ = self ? IRM_Self : IRM_Descendants;
  }
  if (!recursive) return;
  for (size_t i = 0; i < view->subviews_.size(); ++i) {
    if (view->subviews_[i].sort_index >= 0) markNeedsDisplay(view->subviews_[i].view.get(), true, true);
  }
}

bool UIView::needsDisplay(bool includeDescendants) const {
  return needsImmediateRedraw_ == IRM_Self || (includeDescendants && needsImmediateRedraw_ != IRM_None);
}

void UIView::display(UIDrawContext* ctx, const UIPoint* origin) {
  ProfileZone zone("UIView::display");
  const float zero = ctx->isSubpixel() ? 0.0f : ctx->snap(0.0f);
  const UIPoint offset{zero - origin->x, zero - origin->y};
  displayTree(this, ctx, &offset);
}

[[gnu::always_inline]] inline bool UIView::isPlainLeaf() const {
  return decorationFlags_ == 0 && shadowKind_ == 0 && !clipsToBounds_ && (cacheMode_ & CRM_SurfaceMask) == 0 &&
         subviews_.empty() && &typeid(*this) == &typeid(UIView);
}

[[gnu::always_inline]] inline UIView::LeafDraw UIView::leafDrawOf(const UIView* view) {
  const UISize size = view->size_.current();
  const float alpha = view->alpha_.current();
  const bool drawn = !view->hidden_ && alpha > 0.0f && size.width > 0.0f && size.height > 0.0f;
  return {const_cast<UIView*>(view),
          view->position_.current(),
          size,
          view->cacheMode_ == 0 ? view->backgroundColor_.current() : view->backgroundColor_.target(),
          alpha,
          view->enabled_ ? 1.0f : 0.5f,
          drawn ? LD_Plain : LD_Skip,
          view->hasLayoutChanges(PENDING_GEOMETRY)};
}

bool UIView::drawnValuesAnimate() const {
  return position_.isAnimating() || size_.isAnimating() || alpha_.isAnimating() || backgroundColor_.isAnimating() ||
         layoutChanges_.isAnimating();
}

// displayTree's steps for such a view, with those of features it lacks left out: no surface, shadow,
// clip, cover search (it has no subviews) or drawSelf (its drawBackground fills the bounds, the
// translation and size stay, its onDraw draws nothing).
[[gnu::always_inline]] inline void UIView::drawPlainLeaf(const LeafDraw& leaf, UIDrawContext* ctx,
                                                         const UIPoint& parentOrigin, float opacity) {
  ctx->setPixelSnapping(leaf.subpixel);
  const UIPoint origin{leaf.position.x + parentOrigin.x, leaf.position.y + parentOrigin.y};
  ctx->setOpacity(opacity * leaf.alpha * leaf.enabledFactor);
  const UIPoint translation = ctx->isSubpixel() ? origin : UIPoint{ctx->snap(origin.x), ctx->snap(origin.y)};
  ctx->setTranslation(translation);
  ctx->setSize(leaf.size);
  {
    ProfileZone zone("UIView::display");
    if (leaf.background.a > 0.0f) {
      fillBackground(ctx, {0.0f, 0.0f, leaf.size.width, leaf.size.height}, leaf.background);
    }
    backgroundCovers.count = 0;
    ctx->setTranslation(translation);
    ctx->setSize(leaf.size);
  }
  ctx->setOpacity(opacity);
}

[[gnu::always_inline]] inline void UIView::displayPlainLeaf(const UIView* view, UIDrawContext* ctx,
                                                            const UIPoint& parentOrigin, float opacity) {
  const LeafDraw leaf = leafDrawOf(view);
  if (leaf.kind == LD_Plain) drawPlainLeaf(leaf, ctx, parentOrigin, opacity);
}

size_t UIView::displayRecorded(UIView* view, UIDrawContext* ctx, const UIPoint& origin, float opacity) {
  // A leaf recorded while a value of it animated is read until it has settled.
  bool settled = true;
  for (size_t i = 0;; ++i) {
    // The records are read again after every entry: a subview that draws this view again makes
    // them anew.
    const LeafDraw* leaf = view->leafDraws_.data() + i;
    if (leaf >= view->leafDraws_.data() + view->leafDraws_.size()) {
      if (!settled) view->leafDrawState_ = LDS_Unknown;
      return i;
    }
    if (leaf->kind == LD_Plain) {
      drawPlainLeaf(*leaf, ctx, origin, opacity);
    } else if (leaf->kind == LD_View) {
      UIView* subview = leaf->view;
      if (subview->isPlainLeaf()) {
        settled = settled && !subview->drawnValuesAnimate();
        displayPlainLeaf(subview, ctx, origin, opacity);
      } else {
        displayTree(subview, ctx, &origin);
      }
    }
    // Something changed while it drew: the list itself is read from the next entry on.
    if (view->leafDrawState_ != LDS_Records) return i + 1;
  }
}

void UIView::displayTree(UIView* view, UIDrawContext* ctx, const UIPoint* parentOrigin) {
  const UISize size = view->size_.current();
  if (view->hidden_ || !(view->alpha_.current() > 0.0f) || !(size.width > 0.0f) || !(size.height > 0.0f)) return;
  ctx->setPixelSnapping(view->hasLayoutChanges(PENDING_GEOMETRY));
  const UIPoint& position = view->position_.current();
  const UIPoint origin{position.x + parentOrigin->x, position.y + parentOrigin->y};
  const float savedOpacity = ctx->getOpacity();
  ctx->setOpacity(savedOpacity * view->alpha_.current() * (view->enabled_ ? 1.0f : 0.5f));
  const auto snapped = [ctx](float v) { return ctx->isSubpixel() ? v : ctx->snap(v); };

  bool direct = true;
  if (view->isDisplayCache()) {
    if (view->drawSurfaceCache_.renderTarget) {
      direct = !view->drawCachedSurface(ctx, origin, size);
      if (direct) {
        // The surface could not be drawn: drop it and draw the view itself this frame.
        view->dropSurface();
        view->setNeedsDisplay(false);
      }
    } else {
      // Without a surface yet, only a view on its own layer is drawn here; the others are pixels
      // of an ancestor's surface.
      direct = (view->drawFlags_ & DRF_OwnLayer) != 0 || surface_refusal::isRefused(view->drawSurfaceCache_);
    }
  }
  if (direct && view->hasShadowOutsets()) {
    const float* outsets = view->shadowOutsets_;
    ctx->setTranslation({snapped(origin.x - outsets[0]), snapped(origin.y - outsets[1])});
    ctx->setSize(view->fullSize(size));
    const UIPoint zero{};
    view->drawShadow(ctx, &zero, &size);
  }

  const UIPoint translation{snapped(origin.x), snapped(origin.y)};
  ctx->setTranslation(translation);
  ctx->setSize(size);
  const bool clips = view->clipsToBounds_;
  if (clips) ctx->pushClipRect({0.0f, 0.0f, size.width + 0.5f, size.height + 0.5f});
  if (direct) {
    ProfileZone zone("UIView::display");
    // The subviews come next: a large background is filled only where none of them fills it again.
    const float scale = ctx->getScale();
    const UIColor& background = view->cacheMode_ == 0 ? view->backgroundColor_.current() : view->backgroundColor_.target();
    const float pixels = size.width * size.height * scale * scale;
    const int budget = pixels >= COVER_SEARCH_AREA ? COVER_SEARCH_VIEWS
                       : pixels >= FEW_COVERS_AREA && view->subviews_.size() <= FEW_COVERS_SUBVIEWS ? FEW_COVERS_VIEWS
                                                                                                   : 0;
    if (budget > 0 && background.a > 0.0f && !view->subviews_.empty() && ctx->getOpacity() >= 1.0f) {
      CoverSearch search{ctx, &backgroundCovers, budget};
      const std::vector<UISubviewEntry>& entries = view->subviews_;
      for (size_t k = 0; k < SEARCH_AHEAD && k < entries.size(); ++k) prefetchDrawn(entries[k].view.get());
      for (size_t i = 0; i < entries.size(); ++i) {
        if (search.budget <= 0) break;
        if (i + SEARCH_AHEAD < entries.size()) prefetchDrawn(entries[i + SEARCH_AHEAD].view.get());
        if (entries[i].sort_index < 0) continue;
        const UIPoint& p = entries[i].view->position_.current();
        searchCover(entries[i].view.get(), {origin.x + p.x, origin.y + p.y}, UNBOUNDED, &search);
      }
    }
    if (&typeid(*view) == &typeid(UIView) && view->decorationFlags_ == 0) {
      // drawSelf of a plain view without decorations, without its calls: UIView's drawBackground
      // fills the bounds, the translation and size stay, and its onDraw draws nothing.
      if (background.a > 0.0f) fillBackground(ctx, {0.0f, 0.0f, size.width, size.height}, background);
      backgroundCovers.count = 0;
      ctx->setTranslation(translation);
      ctx->setSize(size);
    } else {
      drawSelfAt(view, &origin, translation, &size, ctx);
    }
  }
  // Each subview is drawn at the opacity set now: one drawn by displayTree sets it back when done.
  const float opacity = ctx->getOpacity();
  // Drawn again while its records were being made (by a subview's drawing): none are kept.
  if (view->leafDrawState_ == LDS_Building) view->leafDrawState_ = LDS_Unknown;
  size_t i = view->leafDrawState_ == LDS_Records ? displayRecorded(view, ctx, origin, opacity) : 0;
  // The records are made by a pass over the whole list; a change while it draws drops them.
  if (i == 0 && view->leafDrawState_ == LDS_Unknown) {
    view->leafDraws_.clear();
    view->leafDrawState_ = LDS_Building;
  }
  bool leaves = false;  // a plain leaf in the list
  const std::vector<UISubviewEntry>& subviews = view->subviews_;
  for (size_t k = i; k < i + DRAW_AHEAD && k < subviews.size(); ++k) prefetchDrawn(subviews[k].view.get());
  for (;; ++i) {
    // The list is read again after every subview, which may change it while it draws.
    const UISubviewEntry* entry = subviews.data() + i;
    const UISubviewEntry* end = subviews.data() + subviews.size();
    if (entry >= end) break;
    if (entry + DRAW_AHEAD < end) prefetchDrawn(entry[DRAW_AHEAD].view.get());
    UIView* subview = entry->view.get();
    LeafDraw leaf{subview, {}, {}, {}, 0.0f, 0.0f, LD_Skip, false};
    if (entry->sort_index >= 0) {
      if (subview->isPlainLeaf()) {
        leaves = true;
        leaf = leafDrawOf(subview);
        if (leaf.kind == LD_Plain) drawPlainLeaf(leaf, ctx, origin, opacity);
        if (subview->drawnValuesAnimate()) leaf.kind = LD_View;
      } else {
        leaf.kind = LD_View;
        displayTree(subview, ctx, &origin);
      }
    }
    if (view->leafDrawState_ == LDS_Building) view->leafDraws_.push_back(leaf);
  }
  if (view->leafDrawState_ == LDS_Building) view->leafDrawState_ = leaves ? LDS_Records : LDS_None;
  if (clips) ctx->popClipRect();
  ctx->setOpacity(savedOpacity);
}

void UIView::drawSelf(UIView* view, const UIPoint* origin, const UISize* size, UIDrawContext* ctx) {
  const UIPoint translation = ctx->isSubpixel() ? *origin : UIPoint{ctx->snap(origin->x), ctx->snap(origin->y)};
  drawSelfAt(view, origin, translation, size, ctx);
}

void UIView::drawSelfAt(UIView* view, const UIPoint* origin, const UIPoint& translation, const UISize* size,
                        UIDrawContext* ctx) {
  const UIColor colors[2] = {view->cacheMode_ == 0 ? view->backgroundColor_.current() : view->backgroundColor_.target(),
                             view->borderColor_};
  float insets[4] = {};
  view->drawBackground(insets, ctx, colors, view->borderWidths_);
  backgroundCovers.count = 0;
  if (insets[0] == 0.0f && insets[1] == 0.0f && insets[2] == 0.0f && insets[3] == 0.0f) {
    // No border inset: the translation and size the caller set for the view, unchanged.
    ctx->setTranslation(translation);
    ctx->setSize(*size);
  } else {
    const float x = origin->x + insets[0];
    const float y = origin->y + insets[1];
    ctx->setTranslation(ctx->isSubpixel() ? UIPoint{x, y} : UIPoint{ctx->snap(x), ctx->snap(y)});
    ctx->setSize({size->width - insets[0] - insets[2], size->height - insets[1] - insets[3]});
  }
  view->onDraw(ctx);
}

void UIView::drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                            const float borderWidths[4]) {
  insets[0] = insets[1] = insets[2] = insets[3] = 0.0f;
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  const UIColor& background = colors[0];
  const UIColor& border = colors[1];
  const float* b = borderWidths;
  if ((decorationFlags_ & DF_InsetBorder) && border.a == 0.0f) {
    if (background.a > 0.0f) fillBackground(ctx, {b[0], b[1], w - b[2], h - b[3]}, background);
  } else if (background.a > 0.0f) {
    fillBackground(ctx, {0.0f, 0.0f, w, h}, background);
  }
  if ((decorationFlags_ & (DF_PixelBorder | DF_InsetBorder)) && border.a > 0.0f) {
    const float unit = (decorationFlags_ & DF_PixelBorder) ? 1.0f / ctx->getScale() : 1.0f;
    ctx->drawFrame({0.0f, 0.0f, w, h}, border, b, unit);
  }
  if ((decorationFlags_ & DF_GradientBorder) && (shadowColor_.a > 0.0f || gradientInnerColor_.a > 0.0f)) {
    insets[0] = b[0];
    insets[1] = b[1];
    insets[2] = b[2];
    insets[3] = b[3];
    const UIColor& outer = shadowColor_;
    const UIColor& inner = gradientInnerColor_;
    const auto edge = [&](const UIRect& rect, const UIPoint& from, const UIPoint& to) {
      ctx->setPaint(UIPaint::linearGradient(outer, from, inner, to, 0.0f));
      ctx->fillRectPaint(rect);
    };
    if (b[1] > 0.0f) edge({b[0], 0.0f, w - b[2], b[1]}, {0.0f, 0.0f}, {0.0f, b[1]});
    if (b[3] > 0.0f) edge({b[0], h - b[3], w - b[2], h}, {0.0f, h}, {0.0f, h - b[3]});
    if (b[0] > 0.0f) edge({0.0f, 0.0f, b[0], h}, {0.0f, 0.0f}, {b[0], 0.0f});
    if (b[2] > 0.0f) edge({w - b[2], 0.0f, w, h}, {w, 0.0f}, {w - b[2], 0.0f});
  } else if ((decorationFlags_ & DF_InnerShadow) && shadowColor_.a > 0.0f) {
    if (!clipsToBounds_) ctx->pushClipRect({0.0f, 0.0f, w, h});
    ctx->drawShadowFrame({-shadowSpread_, -shadowSpread_}, {w - 2.0f * shadowRadius_, h - 2.0f * shadowRadius_},
                         shadowOffset_, shadowRadius_, shadowSpread_, UIColor{}, shadowColor_);
    if (!clipsToBounds_) ctx->popClipRect();
  }
}

bool UIView::hasPlainBackground() const { return typeid(*this) == typeid(UIView); }

void UIView::drawShadow(UIDrawContext* ctx, const UIPoint* origin, const UISize* size) {
  if (shadowKind_ != 1 || !(shadowColor_.a > 0.0f)) return;
  ctx->drawShadowFrame(*origin, *size, {}, shadowRadius_, shadowSpread_, shadowColor_, UIColor{});
}

