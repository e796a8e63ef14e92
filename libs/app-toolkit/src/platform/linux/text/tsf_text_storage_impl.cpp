/*
 * Connects a text field with its text store, the process's focused text input and the drawing of
 * its text. Calls from the field change or read the store, and the store answers through callbacks
 * such as onTextReplaced and hitTestRange, which go on to the field's link. After an edit or caret
 * move, layoutChanged passes the caret's rectangle to the manager, but only for the storage that
 * has the focus. Composition attributes added by the store stay here until drawText turns them
 * into backgrounds, underlines and text colours.
 */
#include "platform/linux/text/tsf_text_storage_impl.h"

#include <cairo.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "foundation/utils/text_conversion.h"
#include "platform/linux/text/i_tsf_field_link.h"
#include "platform/linux/text/tsf_manager.h"
#include "rendering/cairo/native_text_layout.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

namespace {

constexpr uint64_t MAX_RANGE_RECTS = 16;
constexpr float UNDERLINE_POSITION = 0.9f;

// Maps 0..1 to Pango's 16-bit range, rounding to nearest: 0.5 gives 32768. The clamp keeps an
// out-of-range value from overflowing the cast.
uint16_t colourChannel(float value) { return uint16_t(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f); }

void setSourceRgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The stroke of a line style: solid, round-capped dots, dashes, dash-dots.
void setStroke(cairo_t* cr, uint32_t lineStyle, double width) {
  cairo_set_line_width(cr, width);
  switch (lineStyle) {
    case TSF_LS_Dot: {
      // Zero-length dashes show only their round caps, so each is a dot as wide as the line, one
      // every two widths.
      const double dots[] = {0.0, 2.0 * width};
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_dash(cr, dots, 2, 0.0);
      break;
    }
    case TSF_LS_Dash: {
      const double dashes[] = {2.0 * width, 2.0 * width};
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_dash(cr, dashes, 2, 0.0);
      break;
    }
    case TSF_LS_Squiggle: {
      const double dashDots[] = {3.0 * width, 2.0 * width, width, 2.0 * width};
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_dash(cr, dashDots, 4, 0.0);
      break;
    }
    default:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_dash(cr, nullptr, 0, 0.0);
      break;
  }
}

// Adds a foreground colour over [start, end) in UTF-16 units.
void addForeground(PangoAttrList* list, const UINativeTextLayout& layout, int32_t start, int32_t end,
                   uint16_t red, uint16_t green, uint16_t blue) {
  const auto byteOf = [&layout](int32_t unit) {
    // A unit below 0 or past the table is moved to its first or last entry, so a stale range
    // cannot read outside it.
    const size_t index = std::min<size_t>(size_t(std::max(unit, 0)), layout.byteOfUnit.size() - 1);
    return layout.byteOfUnit[index];
  };
  // byteOf subtracts 1 from the size, so an empty table has to leave before it is called.
  if (layout.byteOfUnit.empty()) return;
  PangoAttribute* attribute = pango_attr_foreground_new(red, green, blue);
  attribute->start_index = byteOf(start);
  attribute->end_index = byteOf(end);
  // The list takes over the attribute, so it is not freed here.
  pango_attr_list_insert(list, attribute);
}

}  // namespace

TSFTextStorageImpl::TSFTextStorageImpl(utils::IHeap* heap, ITSFFieldLink* link,
                                       ITSFFieldLink* ownedLink)
    : link_(link), ownedLink_(ownedLink), heap_(heap) {
  m_textStoreACP.setOwner(this);
}

TSFTextStorageImpl::~TSFTextStorageImpl() {
  TSFManager& manager = TSFManager::instance();
  // The manager keeps a bare pointer, which would dangle if the focused storage went away without
  // this.
  if (manager.getFocusedStorage() == this) manager.setFocusedStorage(nullptr);
  compositionAttributes_.clear();
}

const char16_t* TSFTextStorageImpl::getText() { return m_textStoreACP.text().c_str(); }

uint64_t TSFTextStorageImpl::getLength() { return m_textStoreACP.length(); }

bool TSFTextStorageImpl::setText(const char16_t* text, bool resetSelection) {
  // Null counts as empty text. The store makes no change report for setText, so the caller learns
  // of a change from the result.
  const bool changed = m_textStoreACP.setText(text, text ? utils::wideLength(text) : 0, resetSelection);
  layoutChanged();
  return changed;
}

void TSFTextStorageImpl::insertText(const char16_t* text) {
  if (!text) return;
  m_textStoreACP.insertText(text, utils::wideLength(text));
  layoutChanged();
  link_->onTextChanged(true);
}

void TSFTextStorageImpl::setFocus() {
  TSFManager::instance().setFocusedStorage(this);
  layoutChanged();
}

void TSFTextStorageImpl::killFocus() {
  TSFManager& manager = TSFManager::instance();
  // Another storage may have taken the focus already; then its entry is left alone.
  if (manager.getFocusedStorage() == this) manager.setFocusedStorage(nullptr);
  // Removes the unfinished composition from the text instead of committing it.
  m_textStoreACP.terminateComposition();
  compositionAttributes_.clear();
}

void TSFTextStorageImpl::onComposition(const char16_t* text, uint64_t count, int32_t cursor) {
  if (inputMode_ == PASSWORD_INPUT_MODE) return;
  m_textStoreACP.setComposition(text, count, cursor);
  layoutChanged();
}

bool TSFTextStorageImpl::handleKey(uint32_t command, uint16_t character, bool extend) {
  // Line breaks are not stored; false leaves the key to the caller.
  if (character == 10 || character == 13) return false;
  // Commands 1 to 8 pass unchanged and any other value inserts the character. The result is true
  // even if the store drops the edit because it is locked.
  const uint32_t storeCommand = command >= 1 && command <= 8 ? command : TEC_InsertCharacter;
  m_textStoreACP.executeCommand(storeCommand, char16_t(character), extend);
  layoutChanged();
  link_->setNeedsDisplay();
  return true;
}

void TSFTextStorageImpl::selectFromPoints(float x1, float y1, float x2, float y2) {
  m_textStoreACP.selectFromPoints(x1, y1, x2, y2);
  layoutChanged();
}

void TSFTextStorageImpl::selectRange(uint64_t start, uint64_t end) {
  // The store's setSelection requires the lock. Plain unlock is enough here, as setting a
  // selection queues no report. If the lock is held already, the selection stays as it was.
  if (m_textStoreACP.tryLock(TS_LF_READWRITE)) {
    // End is limited first and start then to end, so a reversed range becomes a caret: 5..2 gives
    // 2..2. Limiting before the casts also keeps huge values from turning negative.
    end = std::min(end, m_textStoreACP.length());
    start = std::min(start, end);
    m_textStoreACP.setSelection(int64_t(start), int64_t(end), TS_AE_END);
    m_textStoreACP.unlock();
  }
  layoutChanged();
}

void TSFTextStorageImpl::setSelection(uint32_t start, uint32_t end) { selectRange(start, end); }

void TSFTextStorageImpl::selectAll() { selectRange(0, m_textStoreACP.length()); }

// Copies the selection with a terminating zero, cut to the capacity: 5 selected units and a
// capacity of 4 give 3 units. True means the text could be read, also when it was cut or nothing
// is selected; a held lock gives an empty string and false.
bool TSFTextStorageImpl::getSelectedText(char16_t* buffer, uint64_t capacity, uint32_t* length) {
  if (length) *length = 0;
  if (!buffer || capacity == 0) return false;
  bool read = false;
  uint32_t copied = 0;
  if (m_textStoreACP.tryLock(TS_LF_READ)) {
    const int32_t start = m_textStoreACP.selectionStart();
    const uint64_t selected = uint64_t(m_textStoreACP.selectionEnd() - start);
    copied = uint32_t(std::min(selected, capacity - 1));
    const char16_t* text = m_textStoreACP.text().data() + start;
    // A cut copy ends before a character it would split.
    if (copied > 0 && copied < selected && text[copied - 1] >= 0xD800 && text[copied - 1] < 0xDC00) --copied;
    std::copy_n(text, copied, buffer);
    m_textStoreACP.unlock();
    read = true;
  }
  buffer[copied] = 0;
  if (length) *length = copied;
  return read;
}

uint64_t TSFTextStorageImpl::getMaxTextLength() { return m_textStoreACP.maxTextLength(); }

void TSFTextStorageImpl::setMaxTextLength(uint64_t length) { m_textStoreACP.setMaxTextLength(length); }

uint32_t TSFTextStorageImpl::getSelectionStart() { return uint32_t(m_textStoreACP.selectionStart()); }

uint32_t TSFTextStorageImpl::getSelectionEnd() { return uint32_t(m_textStoreACP.selectionEnd()); }

bool TSFTextStorageImpl::moveCaretToEnd() {
  m_textStoreACP.moveCaretToEnd();
  layoutChanged();
  return true;
}

bool TSFTextStorageImpl::moveCaretToStart() {
  m_textStoreACP.moveCaretToStart();
  layoutChanged();
  return true;
}

bool TSFTextStorageImpl::isActiveEndAtEnd() { return m_textStoreACP.activeEnd() == TS_AE_END; }

uint32_t TSFTextStorageImpl::getCaretPosition() {
  return isActiveEndAtEnd() ? getSelectionEnd() : getSelectionStart();
}

void TSFTextStorageImpl::layoutChanged() {
  TSFManager& manager = TSFManager::instance();
  if (manager.getFocusedStorage() != this) return;
  const int32_t caret = int32_t(getCaretPosition());
  TSFTextRect rect;
  bool clipped = false;
  // An empty range at the caret asks for the caret's own rectangle; when the field cannot give
  // one, the last rectangle stays set.
  if (getTextExtent(caret, caret, &rect, &clipped)) manager.setTextInputRect(rect);
}

bool TSFTextStorageImpl::getTextExtent(int32_t start, int32_t end, TSFTextRect* rect, bool* clipped) {
  if (!rect || !clipped) return false;
  *clipped = false;
  *rect = TSFTextRect();
  UIRect bounds;
  // Negative positions are refused before the casts, which would turn -1 into 4294967295.
  if (start < 0 || end < 0 || !link_->getTextRangeBounds(uint32_t(start), uint32_t(end), &bounds, clipped)) {
    return false;
  }
  // The field gives screen pixels; the input method takes them relative to the window.
  UIPoint origin{};
  // With no view manager the origin stays 0,0 and screen pixels pass through. A left edge at 540
  // with the window at 500 becomes 40.
  if (IUIViewManager* manager = UIViewManager::instance()) origin = manager->clientToScreen(UIPoint{});
  rect->left = int32_t(bounds.left - origin.x);
  rect->top = int32_t(bounds.top - origin.y);
  rect->right = int32_t(bounds.right - origin.x);
  rect->bottom = int32_t(bounds.bottom - origin.y);
  return true;
}

void TSFTextStorageImpl::onTextReplaced(uint64_t, uint64_t, uint64_t, uint64_t) {
  link_->onTextChanged(true);
}

void TSFTextStorageImpl::onTextInserted(uint64_t, uint64_t, uint64_t) { link_->onTextChanged(true); }

void TSFTextStorageImpl::onTextErased(uint64_t, uint64_t, uint64_t) { link_->onTextChanged(true); }

void TSFTextStorageImpl::addCompositionAttribute(const TSFCompositionAttribute& attribute) {
  compositionAttributes_.push_back(attribute);
}

void TSFTextStorageImpl::invalidate() { link_->setNeedsDisplay(); }

// Orders the two positions from the field and notes which end the second one was: 7 and 3 become
// 3..7 with the start active. Equal positions mark the start active, as the store does when it
// collapses a selection by a move. On a miss only ok is written.
void TSFTextStorageImpl::hitTestRange(float x1, float y1, float x2, float y2, bool* ok,
                                      int32_t* start, int32_t* end, uint32_t* activeEnd) {
  uint32_t a = 0;
  uint32_t b = 0;
  *ok = link_->hitTestTextRange(UIRect{x1, y1, x2, y2}, &a, &b);
  if (!*ok) return;
  if (a < b) {
    *start = int32_t(a);
    *end = int32_t(b);
    *activeEnd = TS_AE_END;
  } else {
    *start = int32_t(b);
    *end = int32_t(a);
    *activeEnd = TS_AE_START;
  }
}

void TSFTextStorageImpl::onTextTruncated(const char16_t*, uint64_t) { link_->resetCaretBlink(); }

void TSFTextStorageImpl::drawText(UIDrawContext* ctx, UITextLayout* layout, const UIPoint& origin,
                                  const UIColor& selectionColor, const UIColor& textColor) {
  if (!ctx || !layout || !ctx->getTextContext()) return;
  UITextContext* text = ctx->getTextContext();
  UINativeTextLayout* native = layout->getLayout();
  if (!native || !native->layout) return;
  // Underlines without a colour of their own follow the text colour of this call.
  compositionUnderlineColor_ = textColor;
  auto* cr = static_cast<cairo_t*>(ctx->getNativeContext());

  // Colour attributes go on a copy of the layout's own list, which is put back after drawing.
  // Either swap makes Pango shape the text again, so without a colour to add the layout is drawn
  // as it is.
  PangoAttrList* original = pango_layout_get_attributes(native->layout);
  PangoAttrList* colours = nullptr;
  const auto colourList = [&colours, original]() {
    // Copied on first need, so a list that is still null later tells that no colour was added.
    if (!colours) colours = original ? pango_attr_list_copy(original) : pango_attr_list_new();
    return colours;
  };

  for (const TSFCompositionAttribute& attribute : compositionAttributes_) {
    if (attribute.start < 0 || attribute.end < 0 || attribute.start == attribute.end) continue;
    const int32_t start = std::min(attribute.start, attribute.end);
    const int32_t end = std::max(attribute.start, attribute.end);
    UIRect rects[MAX_RANGE_RECTS];
    const uint64_t count = text->getTextRangeRects(native, uint32_t(start), uint32_t(end - start), rects,
                                                   MAX_RANGE_RECTS);
    if (attribute.hasTextColor) {
      const uint32_t c = attribute.textColor;
      // Times 257 widens 8 bits to 16, so that 255 becomes 65535.
      addForeground(colourList(), *native, start, end, uint16_t(((c >> 16) & 0xFF) * 257),
                    uint16_t(((c >> 8) & 0xFF) * 257), uint16_t((c & 0xFF) * 257));
    }
    // Without a cairo context only the text colours, added above, can still be applied.
    if (!cr) continue;
    for (uint64_t i = 0; i < count; ++i) {
      const double left = rects[i].left + origin.x;
      const double top = rects[i].top + origin.y;
      const double width = rects[i].width();
      const double height = rects[i].height();
      // Colour, dash and cap set for one rectangle must not reach the next one or the text.
      cairo_save(cr);
      if (attribute.hasBackgroundColor) {
        setSourceRgb(cr, attribute.backgroundColor);
        cairo_rectangle(cr, left, top, width, height);
        cairo_fill(cr);
      }
      if (attribute.lineStyle != TSF_LS_None) {
        if (attribute.hasLineColor) {
          setSourceRgb(cr, attribute.lineColor);
        } else {
          cairo_set_source_rgba(cr, compositionUnderlineColor_.r, compositionUnderlineColor_.g,
                                compositionUnderlineColor_.b, compositionUnderlineColor_.a);
        }
        setStroke(cr, attribute.lineStyle, attribute.boldLine ? 2.0 : 1.0);
        const double y = top + UNDERLINE_POSITION * height;
        cairo_move_to(cr, left, y);
        cairo_line_to(cr, left + width, y);
        cairo_stroke(cr);
      }
      cairo_restore(cr);
    }
  }
  const int32_t selectionStart = m_textStoreACP.selectionStart();
  const int32_t selectionEnd = m_textStoreACP.selectionEnd();
  if (selectionStart != selectionEnd) {
    addForeground(colourList(), *native, selectionStart, selectionEnd, colourChannel(selectionColor.r),
                  colourChannel(selectionColor.g), colourChannel(selectionColor.b));
  }
  if (!colours) {
    text->drawTextLayout(native, &origin, &textColor, ctx);
    return;
  }
  // The layout drops its reference to the old list in the swap, so an extra one keeps the original
  // alive until it is put back.
  if (original) pango_attr_list_ref(original);
  pango_layout_set_attributes(native->layout, colours);
  // The layout now holds its own reference, which goes when the original returns.
  pango_attr_list_unref(colours);
  text->drawTextLayout(native, &origin, &textColor, ctx);
  pango_layout_set_attributes(native->layout, original);
  if (original) pango_attr_list_unref(original);
}
