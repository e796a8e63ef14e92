/*
 * Lays text out on a fixed grid: createTextLayout splits a string into lines, each a start and
 * length into the text, and metrics, range rectangles and hit tests are worked out from those
 * lines on demand through lineOrigin. Format handles point either into the class table or to sized
 * copies, both owned by this object, so they must not outlive it. A layout keeps a pointer to its
 * format and stays alive until releaseTextLayout; the destructor asserts that none is left.
 */
#include "kit/fake_text_context.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/e_font_class.h"

namespace uitest {

namespace {
// The built-in classes' sizes.
constexpr float CLASS_SIZES[11] = {24, 16, 11, 16, 16, 200, 48, 32, 20, 20, 13};
}  // namespace

FakeTextContext::FakeTextContext() {
  // Classes 0 to 10 start with a built-in size. The others are undefined, and getTextFormat
  // returns null for them until defineCustomFontClasses fills them in.
  for (uint32_t i = 0; i < 22; ++i) formats_[i] = {i, i < 11 ? CLASS_SIZES[i] : 0.0f, i < 11};
}

FakeTextContext::~FakeTextContext() {
  for (Format* format : sized_) delete format;
  const uint32_t _cnt = cnt_;
  FATAL_ASSERT(_cnt == 0);
}

bool FakeTextContext::defineCustomFontClasses(const char16_t*, const uint32_t* classes, const float* sizes,
                                              uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    FATAL_ASSERT((classes[i] >= EFontClass::CustomStart) && (classes[i] < EFontClass::CustomEnd));
    // The entry is overwritten in place, so handles and live layouts of this class take on the new
    // size at once, though lines already broken stay as they are.
    formats_[classes[i]] = {classes[i], sizes[i], true};
  }
  return true;
}

UITextFormat* FakeTextContext::getTextFormat(uint32_t fontClass, float size) {
  if (fontClass >= 22 || !formats_[fontClass].defined) return nullptr;
  Format& format = formats_[fontClass];
  // Size 0 asks for the class's own size.
  if (size == 0.0f || size == format.size) return reinterpret_cast<UITextFormat*>(&format);
  if (fontClass >= EFontClass::CustomStart) return nullptr;
  for (Format* sized : sized_) {
    if (sized->fontClass == fontClass && sized->size == size) return reinterpret_cast<UITextFormat*>(sized);
  }
  // Each sized copy is allocated on its own, so growth of the vector does not move it and earlier
  // handles stay valid. A later request for the same class and size gets the same pointer.
  sized_.push_back(new Format{fontClass, size, true});
  return reinterpret_cast<UITextFormat*>(sized_.back());
}

float FakeTextContext::getFontSize(UITextFormat* format) {
  return format ? reinterpret_cast<Format*>(format)->size : 0.0f;
}

void FakeTextContext::initTextStyle(UITextFormat*, uint32_t, uint16_t, uint16_t, float) {}

UINativeTextLayout* FakeTextContext::createTextLayout(const char16_t* text, uint32_t length, UITextFormat* format,
                                                      const UITextLayoutParams* params) {
  if (!format || !params) return nullptr;
  // The text ends at the first NUL or after length characters, whichever comes first.
  auto* layout = new Layout{std::u16string(text, std::find(text, text + length, u'\0')),
                            reinterpret_cast<Format*>(format), *params, {}};
  const bool wrap = !(params->flags & 2) && params->maxWidth > 0.0f;
  // An unbounded width (FLT_MAX) fits any line.
  const float fit = params->maxWidth / advance(*layout);
  // 4294967040 is the largest float below 2^32, so wider fits skip a cast that would overflow. At
  // size 16 a width of 100 gives 100 / 8 = 12.5, so 12 characters per line; the minimum of 1 keeps
  // the loop below advancing.
  const auto perLine = wrap && fit < 4294967040.0f ? std::max<uint32_t>(1, static_cast<uint32_t>(fit)) : UINT32_MAX;
  uint32_t start = 0;
  const auto size = static_cast<uint32_t>(layout->text.size());
  // The extra pass at i == size closes the last line, so empty text still has one line and a final
  // '\n' adds an empty one.
  for (uint32_t i = 0; i <= size; ++i) {
    if (i == size || layout->text[i] == u'\n') {
      // The s == start test lets an empty paragraph produce a line. With 12 per line, 30
      // characters become {0,12}, {12,12}, {24,6}.
      for (uint32_t s = start; s < i || s == start; s += perLine) {
        layout->lines.push_back({s, std::min(perLine, i - s)});
        // Stops a paragraph of exactly 24 characters from gaining an empty third line, and leaves
        // before s could overflow when perLine is UINT32_MAX.
        if (i - s <= perLine) break;
      }
      start = i + 1;
    }
  }
  if (params->flags & 1) trim(layout);
  ++cnt_;
  return reinterpret_cast<UINativeTextLayout*>(layout);
}

void FakeTextContext::trim(Layout* layout) const {
  const float a = advance(*layout);
  const float h = lineHeight(*layout);
  size_t kept = layout->lines.size();
  if (layout->params.maxHeight > 0.0f) {
    // The 0.001 absorbs rounding when the height is an exact multiple of the line height. A height
    // of 50 with 20 per line keeps 2 lines, and one line is kept however low the box is.
    kept = std::max<size_t>(1, std::min(kept, static_cast<size_t>(layout->params.maxHeight / h + 0.001f)));
  }
  const Line last = layout->lines[kept - 1];
  const bool dropped = kept < layout->lines.size();
  const bool wide = layout->params.maxWidth > 0.0f && static_cast<float>(last.length) * a > layout->params.maxWidth;
  if (!dropped && !wide) return;
  const auto room = static_cast<uint32_t>(std::max(1.0f, layout->params.maxWidth / a));
  // One place is reserved for the ellipsis: with room for 12, a line of 20 characters keeps 11,
  // while a line of 5 before dropped lines keeps all 5.
  const uint32_t keep = std::min(last.length, room - 1);
  // The text itself is cut, so drawTextLayout logs what would be visible, including the ellipsis.
  std::u16string text = layout->text.substr(0, last.start + keep) + u"\u2026";
  layout->text = text;
  layout->lines.resize(kept);
  layout->lines.back().length = keep + 1;
}

void FakeTextContext::releaseTextLayout(UINativeTextLayout* layout) {
  if (!layout) return;
  delete layoutOf(layout);
  --cnt_;
}

UIPoint FakeTextContext::lineOrigin(const Layout& layout, size_t line) const {
  const float width = static_cast<float>(layout.lines[line].length) * advance(layout);
  const float height = static_cast<float>(layout.lines.size()) * lineHeight(layout);
  float x = 0.0f;
  if (layout.params.horizontalAlignment == 1) x = layout.params.maxWidth - width;
  if (layout.params.horizontalAlignment == 2) x = (layout.params.maxWidth - width) / 2.0f;
  float y = 0.0f;
  if (layout.params.verticalAlignment == 1) y = layout.params.maxHeight - height;
  if (layout.params.verticalAlignment == 2) y = (layout.params.maxHeight - height) / 2.0f;
  return {x, y + static_cast<float>(line) * lineHeight(layout)};
}

UITextMetrics FakeTextContext::getTextMetrics(UINativeTextLayout* handle) {
  const Layout* layout = layoutOf(handle);
  if (!layout) return {};
  UITextMetrics metrics;
  float left = 0.0f;
  float width = 0.0f;
  for (size_t i = 0; i < layout->lines.size(); ++i) {
    const float lineWidth = static_cast<float>(layout->lines[i].length) * advance(*layout);
    const UIPoint origin = lineOrigin(*layout, i);
    // Lines are aligned one by one, so the leftmost start is searched for: centred lines of 40 and
    // 80 in a box of 100 give left 10 and width 80.
    if (i == 0 || origin.x < left) left = origin.x;
    width = std::max(width, lineWidth);
  }
  metrics.left = left;
  metrics.top = lineOrigin(*layout, 0).y;
  metrics.width = width;
  metrics.height = static_cast<float>(layout->lines.size()) * lineHeight(*layout);
  metrics.lineCount = static_cast<uint16_t>(layout->lines.size());
  return metrics;
}

void FakeTextContext::drawTextLayout(UINativeTextLayout* handle, const UIPoint* origin, const UIColor* color,
                                     UIDrawContext*) {
  const Layout* layout = layoutOf(handle);
  if (!layout) return;
  drawn_.push_back({layout->text, *origin, *color, layout->format->fontClass});
}

uint64_t FakeTextContext::getTextRangeRects(UINativeTextLayout* handle, uint32_t position, uint32_t length,
                                            UIRect* out, uint64_t maximum) {
  const Layout* layout = layoutOf(handle);
  if (!layout) return 0;
  uint64_t written = 0;
  const uint32_t end = position + length;
  for (size_t i = 0; i < layout->lines.size() && written < maximum; ++i) {
    const Line& line = layout->lines[i];
    const uint32_t from = std::max(position, line.start);
    const uint32_t to = std::min(end, line.start + line.length);
    // Skips lines outside the range and empty ones. A '\n' belongs to no line, so selecting it
    // alone writes nothing.
    if (from >= to) continue;
    const UIPoint origin = lineOrigin(*layout, i);
    const float a = advance(*layout);
    // At advance 8, position 10 and length 5 over lines {0,12} and {12,12} give x 80 to 96 on the
    // first and 0 to 24 on the second.
    out[written++] = {origin.x + static_cast<float>(from - line.start) * a, origin.y,
                      origin.x + static_cast<float>(to - line.start) * a, origin.y + lineHeight(*layout)};
  }
  return written;
}

int32_t FakeTextContext::hitTestPoint(UINativeTextLayout* handle, const UIPoint* point, UIRect* caret) {
  const Layout* layout = layoutOf(handle);
  if (!layout) return -1;
  const float a = advance(*layout);
  const float h = lineHeight(*layout);
  for (size_t i = 0; i < layout->lines.size(); ++i) {
    const Line& line = layout->lines[i];
    const UIPoint origin = lineOrigin(*layout, i);
    // The lower edge is excluded, so a point on the border of two lines belongs to the lower one.
    if (point->y < origin.y || point->y >= origin.y + h) continue;
    const float x = point->x - origin.x;
    const float right = static_cast<float>(line.length) * a;
    if (line.length == 0 || x < 0.0f) break;
    // A point past the end of the line is held to its last character.
    const uint32_t index = std::min(line.length - 1, static_cast<uint32_t>(std::max(0.0f, x) / a));
    const float left = origin.x + static_cast<float>(index) * a;
    const bool inside = x < right;
    if (caret) *caret = inside ? UIRect{left, origin.y, left + a, origin.y + h} : UIRect{left, origin.y, left, origin.y + h};
    // The right half of a character counts as the position after it: at advance 8, x = 13 is 5
    // into character 1, so the result is 2.
    const bool trailing = x - static_cast<float>(index) * a >= a / 2.0f;
    return static_cast<int32_t>(line.start + index) + (trailing ? 1 : 0);
  }
  if (caret) *caret = {};
  return -1;
}

}  // namespace uitest
