/*
 * Shows text in a view, trimmed when it does not fit, and can scroll the full text past once.
 * Setters store a value and mark the layout dirty; the layout is rebuilt later, when onDraw or
 * getTextMetrics finds the flag set. updateTextLayout makes the trimmed layout and, for scrolling
 * labels, a second untrimmed one. onDraw moves scrollState_ from requested to scrolling to idle,
 * and measuring borrows the same layout fields for a moment.
 */
#include "ui/label.h"

#include <cfloat>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/logger.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// Cache modes by vertical (rows) and horizontal (columns) alignment.
constexpr uint32_t CACHE_MODES[3][3] = {
    {0x10001, 0x30003, 0x30002},
    {0x10004, 0x30006, 0x30005},
    {0x10007, 0x30009, 0x30008},
};

// Folds an empty holder and an empty native layout into one null test for the callers.
UINativeTextLayout* native(const std::shared_ptr<UITextLayout>& layout) {
  return layout ? layout->getLayout() : nullptr;
}

}  // namespace

UILabel::UILabel(const UIPoint& origin, const UISize& size, const char16_t* text)
    : UIView(origin, size), text_(text ? text : u"") {
  UIColor colour;
  UIStyle::color(&colour, 36);
  textColor_.setImmediate(colour);
  setUserInteraction(48);
  updateCacheMode();
}

UILabel::~UILabel() = default;

// Gives null as soon as one link in the chain is missing. updateTextLayout then returns with the
// dirty flag still set, so a later draw tries again.
UITextContext* UILabel::textContext() const {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

// The layouts are dropped only when the flag was clear, so several setters in a row release them
// once. Nothing is rebuilt here, but a redraw is requested on each call.
void UILabel::invalidateTextLayout() {
  if (!layoutDirty_) {
    textLayout_.reset();
    textLayoutFull_.reset();
  }
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

void UILabel::setText(const std::u16string& text) {
  if (text == text_) return;
  text_ = text;
  // The offsets were computed for the old text's width, so a running scroll cannot carry over to
  // the new text.
  scrollState_ = SS_Idle;
  scrollOffset_ = 0.0f;
  invalidateTextLayout();
}

void UILabel::setFont(uint32_t fontClass, float size) {
  fontClass_ = fontClass;
  fontSize_ = size;
  invalidateTextLayout();
}

void UILabel::setTextColor(const UIColor& color) {
  // Compares with the target and not the current colour, so setting the same colour again during
  // an animation does not disturb it.
  if (textColor_.target() == color) return;
  textColor_ = color;
  setNeedsDisplay(false);
}

void UILabel::setTextAlignment(uint32_t alignment) {
  if (alignment == textAlignment_) return;
  textAlignment_ = alignment;
  invalidateTextLayout();
  updateCacheMode();
}

void UILabel::setVerticalAlignment(uint32_t alignment) {
  if (alignment == verticalAlignment_) return;
  verticalAlignment_ = alignment;
  invalidateTextLayout();
  updateCacheMode();
}

void UILabel::setWordWrap(bool wrap) {
  wordWrap_ = wrap;
  invalidateTextLayout();
}

void UILabel::setScrollingEnabled(bool enabled) {
  if (enabled == scrollingEnabled_) return;
  scrollingEnabled_ = enabled;
  invalidateTextLayout();
  updateCacheMode();
}

// Only records the request: the travel distance depends on the width of the full layout, which
// onDraw measures when it starts the scroll.
void UILabel::startScrolling() {
  if (scrollState_ != SS_Idle || !scrollingEnabled_) return;
  scrollState_ = SS_Requested;
  setNeedsDisplay(false);
}

void UILabel::updateCacheMode() {
  if (scrollingEnabled_) {
    // A scrolling label changes with each frame, so it runs without a cache.
    setCacheMode(0);
    return;
  }
  if (!isCacheMode1()) return;
  // Alignments above 2 have no entry in the table and fall back to 0. Vertical 2 with horizontal 1
  // picks 0x30009.
  const uint32_t v = verticalAlignment_ <= 2 ? verticalAlignment_ : 0;
  const uint32_t h = textAlignment_ <= 2 ? textAlignment_ : 0;
  setCacheMode(CACHE_MODES[v][h]);
}

// Lays the text out once to measure it and, if it overflows the box, a second time with other
// flags. An empty box or a missing text context returns early and leaves layoutDirty_ set. Pass
// redraw as false from onDraw, which is already drawing the result.
void UILabel::updateTextLayout(const UISize& box, bool redraw) {
  textLayoutFull_.reset();
  verticalOffset_ = 0.0f;
  if (!(box.width > 0.0f) || !(box.height > 0.0f)) return;
  UITextContext* text = textContext();
  if (!text) return;
  layoutDirty_ = false;
  UITextFormat* format = text->getTextFormat(fontClass_, fontSize_);
  UITextLayoutParams params;
  params.horizontalAlignment = textAlignment_;
  params.verticalAlignment = verticalAlignment_;
  params.maxWidth = box.width;
  params.maxHeight = box.height;
  params.flags = wordWrap_ ? 0 : 2;
  const auto length = static_cast<uint32_t>(text_.size());
  auto create = [&]() {
    textLayout_.reset();
    textLayout_ = UITextLayout::create(text, text->createTextLayout(text_.c_str(), length, format, &params));
    FATAL_ASSERT_MSG(native(textLayout_), "textLayout_");
    return text->getTextMetrics(native(textLayout_));
  };
  UITextMetrics metrics = create();
  if (metrics.width > 0.0f && metrics.height > 0.0f) {
    if (!wordWrap_) {
      // Unwrapped text can still have several lines through its own line breaks. Two lines with a
      // height of 40 give a line height of 20, and the second layout is limited to that one line.
      if (metrics.width > box.width || metrics.lineCount >= 2) {
        const float lineHeight =
            metrics.lineCount > 0 ? metrics.height / metrics.lineCount : text->getFontSize(format);
        params.flags = 3;
        params.maxHeight = lineHeight;
        metrics = create();
        // The second layout is only one line high, so the vertical alignment has to be applied by
        // hand. A 20 high line in a 50 high box is drawn at 30 for alignment 1 and at 15 for
        // alignment 2.
        if (verticalAlignment_ == 1) verticalOffset_ = box.height - metrics.height;
        if (verticalAlignment_ == 2) verticalOffset_ = (box.height - metrics.height) * 0.5f;
        if (scrollingEnabled_) {
          if (isDisplayCache()) {
            // A cached marquee re-renders every frame: worth a look, not worth a crash.
            static const char kWarning[] = "Performance warning. View should not be cached when scrolling enabled";
            sys::Logger::instance()->log(sys::LOG_DEBUG, kWarning, sizeof(kWarning) - 1);
            setCacheMode(0);
          }
          // The full text gets unlimited width and starts at the left, since onDraw moves it by
          // its offset. Its height matches the trimmed line, so both share verticalOffset_.
          UITextLayoutParams full = params;
          full.horizontalAlignment = 0;
          full.flags = 0;
          full.maxWidth = FLT_MAX;
          full.maxHeight = metrics.height;
          textLayoutFull_ = UITextLayout::create(text, text->createTextLayout(text_.c_str(), length, format, &full));
          FATAL_ASSERT_MSG(native(textLayoutFull_), "textLayoutFull_");
        }
      }
    } else if (metrics.width > box.width || metrics.height > box.height) {
      params.flags = 1;
      metrics = create();
    }
    // Without a full layout the text fits and there is nothing to scroll, so a pending or running
    // scroll ends.
    if (scrollingEnabled_ && !textLayoutFull_) {
      scrollOffset_ = 0.0f;
      scrollState_ = SS_Idle;
    }
    textBounds_ = {metrics.left, metrics.top, metrics.left + std::ceil(metrics.width),
                   metrics.top + std::ceil(metrics.height)};
  } else {
    textBounds_ = {0.0f, 0.0f, 0.0f, 0.0f};
  }
  if (redraw) setNeedsDisplay(false);
}

void UILabel::onDraw(UIDrawContext* ctx) {
  if (layoutDirty_) updateTextLayout(*getSize(), false);
  UITextContext* text = ctx->getTextContext();
  if (native(textLayout_) && text) {
    // Both copies move left together: the full text starts at 0 and the trimmed one follows at the
    // full width plus kScrollGap. With a width of 300 the trimmed copy starts at 300 + kScrollGap,
    // and the scroll ends when it reaches 0, its resting place.
    if (scrollState_ == SS_Requested && textLayoutFull_) {
      fullLayoutOffset_ = 0.0f;
      const UITextMetrics m = text->getTextMetrics(native(textLayoutFull_));
      FATAL_ASSERT_MSG(m.width > 0.0f && m.height > 0.0f, "metrics.valid()");
      scrollOffset_ = m.width + kScrollGap;
      scrollState_ = SS_Scrolling;
    }
    const UIColor colour = hasSurfaceCache() ? textColor_.target() : textColor_.current();
    const UISize& size = *ctx->getSize();
    if (scrollState_ == SS_Scrolling && textLayoutFull_) {
      if (scrollOffset_ > 0.0f) {
        // The step depends on the frame time, so the speed does not change with the frame rate.
        const float step = kScrollSpeed * ctx->getFrameTime();
        scrollOffset_ -= step;
        fullLayoutOffset_ -= step;
      }
      // The full layout is wider than the label and would otherwise paint over its neighbours.
      ctx->pushClipRect({0.0f, 0.0f, size.width, size.height});
      ctx->drawTextLayout(native(textLayoutFull_), {fullLayoutOffset_, verticalOffset_}, colour);
      ctx->drawTextLayout(native(textLayout_), {scrollOffset_, verticalOffset_}, colour);
      ctx->popClipRect();
      if (scrollOffset_ > 0.0f) {
        setNeedsDisplay(false);
      } else {
        scrollOffset_ = 0.0f;
        scrollState_ = SS_Idle;
      }
    } else {
      // The layout may already hold an alignment offset in textBounds_.left, so it is subtracted.
      // Text 40 wide centred in a box of 100 has left = 30, which gives x = 30 - 30 = 0; drawn at
      // a width of 120 it gives x = 40 - 30 = 10.
      const float w = textBounds_.right - textBounds_.left;
      float x = 0.0f;
      if (textAlignment_ == 1) x = size.width - w - textBounds_.left;
      if (textAlignment_ == 2) x = (size.width - w) * 0.5f - textBounds_.left;
      ctx->drawTextLayout(native(textLayout_), {x, verticalOffset_}, colour);
    }
  }
  if (getCacheMode() == 0x10000 && textColor_.isAnimating()) setNeedsDisplay(false);
}

// The pointer refers to textBounds_ itself, so its contents change with the next layout.
const UIRect* UILabel::getTextMetrics() {
  if (layoutDirty_) updateTextLayout(*getSize(), true);
  return &textBounds_;
}

// Measures by laying the text out in a different box, with the alignment and wrap fields changed
// for the duration and then restored. Without wrap the box is unlimited; with it, a maxWidth of 0
// or less means the label's own width. The result is joined with the bounds from UIView.
void UILabel::measureTextBounds(UIRect& out, bool wrap, float maxWidth) {
  const uint32_t vertical = verticalAlignment_;
  const uint32_t horizontal = textAlignment_;
  const bool wordWrap = wordWrap_;
  UISize box{FLT_MAX, FLT_MAX};
  if (wrap) {
    verticalAlignment_ = 0;
    wordWrap_ = true;
    box.width = maxWidth > 0.0f ? maxWidth : getSize()->width;
  } else {
    verticalAlignment_ = 0;
    textAlignment_ = 0;
  }
  updateTextLayout(box, true);
  // invalidateTextLayout drops the layouts only when the flag is clear, so it is cleared first.
  // The measuring layouts must not be drawn, as they were made for another box.
  layoutDirty_ = false;
  invalidateTextLayout();
  verticalAlignment_ = vertical;
  textAlignment_ = horizontal;
  wordWrap_ = wordWrap;
  UIView::getContentBounds(&out);
  // An inverted rect from the base holds no area to join, so the text bounds are used alone.
  if (out.right >= out.left && out.bottom >= out.top) {
    out = {std::min(out.left, textBounds_.left), std::min(out.top, textBounds_.top),
           std::max(out.right, textBounds_.right), std::max(out.bottom, textBounds_.bottom)};
  } else {
    out = textBounds_;
  }
}

void UILabel::getContentBounds(UIRect* out) const { const_cast<UILabel*>(this)->measureTextBounds(*out, false, 0.0f); }

bool UILabel::onEvent(const UIInputEvent* form) {
  if (form->type == UET_WindowGoingAway) invalidateTextLayout();
  return false;
}

void UILabel::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // The layouts were made for the old box, so trimming and wrapping have to be worked out again.
  invalidateTextLayout();
}
