#include "core/profile_zone.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace {
constexpr uint32_t PENDING_GEOMETRY = UILayoutChange::LC_Size | UILayoutChange::LC_Position;
}  // namespace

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
      direct = (view->drawFlags_ & DRF_OwnLayer) != 0;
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
    drawSelfAt(view, &origin, translation, &size, ctx);
  }
  for (size_t i = 0; i < view->subviews_.size(); ++i) {
    if (i + 1 < view->subviews_.size()) prefetchView(view->subviews_[i + 1].view.get(), 384);
    if (view->subviews_[i].sort_index < 0) continue;
    displayTree(view->subviews_[i].view.get(), ctx, &origin);
  }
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
    if (background.a > 0.0f) ctx->fillRect({b[0], b[1], w - b[2], h - b[3]}, background, 0.0f);
  } else if (background.a > 0.0f) {
    ctx->fillRect({0.0f, 0.0f, w, h}, background, 0.0f);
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

void UIView::drawShadow(UIDrawContext* ctx, const UIPoint* origin, const UISize* size) {
  if (shadowKind_ != 1 || !(shadowColor_.a > 0.0f)) return;
  ctx->drawShadowFrame(*origin, *size, {}, shadowRadius_, shadowSpread_, shadowColor_, UIColor{});
}

