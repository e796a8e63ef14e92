/*
 * Logs state and caption changes as text and serves screenshots by drawing the view into a
 * temporary render target. The bitmap handed back is created separately from zeroed pixels, so it
 * carries the right size and dpi but not the drawn content.
 */
#include "kit/fake_window.h"

#include <cmath>
#include <vector>

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/view/ui_view.h"

namespace uitest {

bool FakeWindow::setWindowState(uint32_t state) {
  log.push_back("state " + std::to_string(state));
  windowState = state;
  return true;
}

bool FakeWindow::setCaptionVisible(bool visible) {
  log.push_back(visible ? "caption shown" : "caption hidden");
  return true;
}

void FakeWindow::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) {
  out.reset();
  // Counted before the checks, so a request that yields no bitmap is included.
  ++screenshots;
  if (!view || !draw_ || !graphics_ || !view->isVisible()) return;
  const UISize size = *view->getSize();
  UINativeRenderTarget* target = draw_->createBitmapRenderTarget(size);
  UIColor clear{};
  if (flags & SF_Background) view->getEffectiveBackgroundColor(&clear, true);
  draw_->beginDrawToBitmapRenderTarget(target, &clear);
  // Self-only drawing skips display and puts the view at the origin instead of its own position.
  if (flags & SF_SelfOnly) {
    const UIPoint zero{};
    draw_->setSizeAndOpacity(size, 1.0f);
    UIView::drawSelf(view.get(), &zero, &size, draw_);
  } else {
    const UIPoint origin = *view->getPosition();
    view->display(draw_, &origin);
  }
  draw_->endDrawToBitmapRenderTarget();
  draw_->releaseRenderTarget(target);
  // Rounds up so that partial pixels are covered: a width of 10.5 at scale 1.5 is 15.75, giving
  // 16.
  const uint32_t width = static_cast<uint32_t>(std::ceil(size.width * scale));
  const uint32_t height = static_cast<uint32_t>(std::ceil(size.height * scale));
  if (width == 0 || height == 0) return;
  const std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  UINativeBitmap* handle = graphics_->createBitmap(width, height, width * 4, pixels.data(), 96.0f * scale, 96.0f * scale);
  if (handle) graphics_->makeBitmap(out, handle);
}

}  // namespace uitest
