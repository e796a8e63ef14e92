/*
 * Renders a view into an offscreen target of the view's own size and wraps the outcome as a
 * bitmap.
 */
#include "gallery_window.h"

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/view/ui_view.h"

void GalleryWindow::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) {
  // Cleared first, so a hidden view or a failed target leaves the caller with null instead of an
  // old bitmap.
  out.reset();
  if (!view || !view->isVisible()) return;
  const UISize size = *view->getSize();
  UINativeRenderTarget* target = draw_->createBitmapRenderTarget(size);
  if (!target) return;
  UIColor clear{};
  if (flags & SF_Background) view->getEffectiveBackgroundColor(&clear, true);
  draw_->beginDrawToBitmapRenderTarget(target, &clear);
  if (flags & SF_SelfOnly) {
    const UIPoint zero{};
    draw_->setSizeAndOpacity(size, 1.0f);
    UIView::drawSelf(view.get(), &zero, &size, draw_);
  } else {
    const UIPoint origin = *view->getPosition();
    view->display(draw_, &origin);
  }
  draw_->endDrawToBitmapRenderTarget();
  if (UINativeBitmap* handle = graphics_->createBitmapFromRenderTarget(target)) graphics_->makeBitmap(out, handle);
  // Released whether or not a bitmap was made, and only after it has been read.
  draw_->releaseRenderTarget(target);
}
