/*
 * Lays out, measures, draws and hit-tests UI text with Pango and Cairo. The constructor loads the
 * fonts, makes the one Pango context that layouts share and builds a format record for each
 * built-in class; lookups then hand out those records, custom ones or a bounded set of resized
 * ones. Creating a layout turns UTF-16 into UTF-8 plus a position map, through which range and
 * hit-test queries translate between the caller's units and Pango's bytes. The alignment offsets
 * found at creation are added to results and subtracted from incoming points. Each layout must be
 * released before the context is destroyed, as the destructor asserts that none is live.
 */
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/rendering/font_collection.h"
#include "app/rendering/ui_text_context_impl.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "rendering/cairo/native_text_layout.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

// A font choice that callers hold by pointer. The record owns its description, but fallback only
// borrows a built-in class's record, so freeing one format never frees another.
struct UITextFormat {
  PangoFontDescription* description = nullptr;
  uint32_t fontClass = 0;
  float size = 0.0f;
  UITextFormat* fallback = nullptr;  // draws first..last; null for none
  uint16_t first = 0;
  uint16_t last = 0;
  // Multiplies the fallback's own size, not this record's size.
  float scale = 1.0f;
  uint64_t lastUse = 0;  // sized records: the lookup that last returned it
};

namespace {

constexpr uint32_t kIconFallbackClass = 8;
// An upper bound on the rectangles of one range query, applied even when the caller offers more
// room.
constexpr uint32_t kMaxRangeRects = 16;

// The UI font stands in for the classes' system family; the icon font is the program's own.
const FontClassEntry kFontClasses[UITextContextImpl::CLASS_COUNT] = {
    {0, 0, "Inter", 24.0f, 400, 0},       {1, 0, "Inter", 16.0f, 400, 0},
    {2, 0, "Inter", 11.0f, 400, 0},       {3, 0, "Inter", 16.0f, 400, 2},
    {4, 0, "Inter", 16.0f, 600, 0},       {5, 1, "Tavik Icons", 200.0f, 400, 0},
    {6, 1, "Tavik Icons", 48.0f, 350, 0}, {7, 1, "Tavik Icons", 32.0f, 350, 0},
    {8, 1, "Tavik Icons", 20.0f, 350, 0}, {9, 1, "Tavik Icons", 20.0f, 350, 0},
    {10, 1, "Tavik Icons", 13.0f, 350, 0},
};

const char16_t* const kBuiltInFonts[] = {u"fonts/Tavik-Icons.ttf", u"fonts/Inter-Light.otf", u"fonts/Inter-Regular.otf",
                                         u"fonts/Inter-SemiBold.otf", u"fonts/Inter-Italic.otf"};

float toFloat(int pangoUnits) { return static_cast<float>(pangoUnits) / PANGO_SCALE; }
// Pango units of a coordinate, held within Pango's int (NaN as 0): a float past it does not convert.
int toPango(float v) {
  // The product is taken in double, so large floats don't lose precision or overflow before the
  // clamp. Halves round away from zero, and 1.5 becomes 1536.
  const double units = static_cast<double>(v) * PANGO_SCALE;
  if (!(units == units)) return 0;
  return static_cast<int>(std::clamp(units + (units < 0 ? -0.5 : 0.5), double(INT_MIN), double(INT_MAX)));
}

// A layout's width in Pango units; one past Pango's range (FLT_MAX for no bound) is no bound, -1.
int pangoWidth(float v) {
  const double units = static_cast<double>(v) * PANGO_SCALE + 0.5;
  // The comparison is false for NaN as well, which therefore also means no bound.
  return units < double(INT_MAX) ? static_cast<int>(units) : -1;
}

// Appends one code point as one to four bytes: U+E001 becomes EE 80 81. The value must not be a
// surrogate, and convert replaces those before calling.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Text up to length or its first NUL into UTF-8 with the position map; unpaired surrogates
// become U+FFFD (three bytes), so positions stay in step with the caller's units.
void convert(const char16_t* text, uint32_t length, UINativeTextLayout* layout) {
  uint32_t n = 0;
  while (n < length && text[n] != 0) ++n;
  // One entry more than there are units, for the end position. For "a", U+00E9 and a surrogate
  // pair the map is 0, 1, 3, 3, 7.
  layout->byteOfUnit.resize(n + 1);
  for (uint32_t i = 0; i < n;) {
    const uint32_t start = static_cast<uint32_t>(layout->utf8.size());
    const char16_t unit = text[i];
    // The next unit is looked at only if it lies within the text, so a high surrogate at the very
    // end counts as unpaired.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both units get the same start
      // byte, which keeps the map in ascending order for the binary search in unitOfByte.
      appendUtf8(layout->utf8, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      layout->byteOfUnit[i] = layout->byteOfUnit[i + 1] = start;
      i += 2;
    } else {
      appendUtf8(layout->utf8, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
      layout->byteOfUnit[i] = start;
      i += 1;
    }
  }
  layout->byteOfUnit[n] = static_cast<uint32_t>(layout->utf8.size());
}

// The UTF-16 position of a byte offset (the first unit at or after it).
int32_t unitOfByte(const UINativeTextLayout& layout, int byte) {
  // The first match is taken, so a pair's start byte gives its high surrogate. With the map 0, 1,
  // 3, 3, 7, byte 3 gives unit 2 and byte 7 gives unit 4.
  const auto it = std::lower_bound(layout.byteOfUnit.begin(), layout.byteOfUnit.end(), static_cast<uint32_t>(byte));
  return static_cast<int32_t>(it - layout.byteOfUnit.begin());
}

int byteOfUnit(const UINativeTextLayout& layout, uint32_t unit) {
  // Positions past the text are held at the end entry. The map has at least that entry even for
  // empty text, so the subtraction cannot wrap.
  return static_cast<int>(layout.byteOfUnit[std::min<size_t>(unit, layout.byteOfUnit.size() - 1)]);
}

UITextFormat* newFormat(FontCollection* fonts, const FontClassEntry& entry) {
  auto* format = new UITextFormat;
  format->description = fonts->createTextFormat(entry);
  format->fontClass = entry.fontClass;
  format->size = entry.size;
  return format;
}

// Accepts null, because a custom class that was never defined leaves its slot empty.
void freeFormat(UITextFormat* format) {
  if (!format) return;
  pango_font_description_free(format->description);
  delete format;
}

}  // namespace

UITextContextImpl* UITextContextImpl::create(utils::IHeap* heap, io::IOManager* ioManager,
                                             const char16_t* const* extraFontFiles) {
  return utils::heapNew<UITextContextImpl>(heap, heap, ioManager, nullptr, extraFontFiles);
}

UITextContextImpl* UITextContextImpl::createWithDataFolder(utils::IHeap* heap, const char* dataFolder,
                                                           const char16_t* const* extraFontFiles) {
  return utils::heapNew<UITextContextImpl>(heap, heap, nullptr, dataFolder, extraFontFiles);
}

void UITextContextImpl::destroy(UITextContextImpl* context) {
  // The heap pointer is kept in the object itself, so it is read before the object goes away.
  if (context) utils::heapDelete(context->heap_, context);
}

UITextContextImpl::UITextContextImpl(utils::IHeap* heap, io::IOManager* ioManager, const char* dataFolder,
                                     const char16_t* const* extraFontFiles)
    : heap_(heap), ioManager_(ioManager) {
  fonts_ = FontCollection::create(heap);
  FATAL_ASSERT(fonts_);
  const char16_t* names[MAX_FONT_FILES];
  uint64_t count = 0;
  for (const char16_t* name : kBuiltInFonts) names[count++] = name;
  // The caller's list ends with a null pointer. Built-in fonts take the first places, and extra
  // names beyond MAX_FONT_FILES are dropped.
  for (const char16_t* const* extra = extraFontFiles; extra && *extra && count < MAX_FONT_FILES; ++extra)
    names[count++] = *extra;
  // An IO manager takes precedence; the data folder is used only without one.
  if (ioManager)
    fonts_->loadFontFiles(ioManager, names, count);
  else
    fonts_->loadFontFilesFrom(dataFolder, names, count);

  context_ = pango_font_map_create_context(fonts_->getFactory());
  // Glyphs may sit at fractional positions, in keeping with the unhinted metrics set below;
  // rounding would make advances depend on the scale.
  pango_context_set_round_glyph_positions(context_, FALSE);
  // Unhinted grayscale glyphs: layouts measure the same at every scale, and text on transparent
  // surfaces gets no colour fringes.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  // The context keeps its own copy of the options, so they can be destroyed right after.
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);

  // The table is indexed by class number, so row i must describe class i.
  for (uint32_t i = 0; i < CLASS_COUNT; ++i) classFormats_[i] = newFormat(fonts_, kFontClasses[i]);
  // Runs after the loop above because the fallback record of class 8 has to exist first. In
  // classes 0 to 4, characters from U+E000 to U+EFFF are drawn with the icon font.
  for (uint32_t i = 0; i <= 4; ++i) initTextStyle(classFormats_[i], kIconFallbackClass, 0xE000, 0xEFFF, 1.0f);
}

UITextContextImpl::~UITextContextImpl() {
  // A live layout still refers to the Pango context, so all of them must be gone before anything
  // is freed.
  const uint32_t _cnt = liveLayouts_;
  FATAL_ASSERT(_cnt == 0);
  for (UITextFormat* format : sizedFormats_) freeFormat(format);
  for (UITextFormat* format : customFormats_) freeFormat(format);
  for (UITextFormat* format : classFormats_) freeFormat(format);
  if (context_) g_object_unref(context_);
  FontCollection::destroy(fonts_);
}

bool UITextContextImpl::defineCustomFontClasses(const char16_t* family, const uint32_t* classes, const float* sizes,
                                                uint32_t count) {
  char name[256];
  utils::wideToUtf8(family, name, sizeof(name));
  for (uint32_t i = 0; i < count; ++i) {
    FATAL_ASSERT((classes[i] >= EFontClass::CustomStart) && (classes[i] < EFontClass::CustomEnd));
    // The entry points into the local name buffer, so it must not outlive this call.
    const FontClassEntry entry{classes[i], 1, name, sizes[i], 400, 0};
    // A reference to the slot, so that a first definition is stored in the array by plain
    // assignment.
    UITextFormat*& slot = customFormats_[classes[i] - CustomStart];
    if (!slot) {
      slot = newFormat(fonts_, entry);
      continue;
    }
    // Views keep the record they were given, so a class defined again changes it in place.
    pango_font_description_free(slot->description);
    slot->description = fonts_->createTextFormat(entry);
    slot->fontClass = entry.fontClass;
    slot->size = entry.size;
    // Redefining a class drops its fallback range; initTextStyle must be called again to get it
    // back.
    slot->fallback = nullptr;
    slot->first = 0;
    slot->last = 0;
    slot->scale = 1.0f;
  }
  return true;
}

UITextFormat* UITextContextImpl::getTextFormat(uint32_t fontClass, float size) {
  if (fontClass >= CustomStart && fontClass < CustomEnd) {
    UITextFormat* custom = customFormats_[fontClass - CustomStart];
    // A custom class exists in one size only: zero or exactly that size finds it, and another size
    // gives null.
    return custom && (size == 0.0f || size == custom->size) ? custom : nullptr;
  }
  if (fontClass >= CLASS_COUNT) return nullptr;
  UITextFormat* base = classFormats_[fontClass];
  // Zero means the class's own size. Both cases return the shared class record and leave the sized
  // records and their use counter alone.
  if (size == 0.0f || size == base->size) return base;
  // Serves as a clock for the sized records: each lookup that gets here takes a new number, and
  // the lowest lastUse marks the record to reuse.
  ++sizedUses_;
  for (UITextFormat* sized : sizedFormats_) {
    if (sized->fontClass == fontClass && sized->size == size) {
      sized->lastUse = sizedUses_;
      return sized;
    }
  }
  FontClassEntry entry = kFontClasses[fontClass];
  entry.size = size;
  UITextFormat* sized = nullptr;
  if (sizedFormats_.size() < MAX_SIZED_FORMATS) {
    sized = newFormat(fonts_, entry);
    sizedFormats_.push_back(sized);
  } else {
    // The least recently used record takes the new size in place: views keep record pointers,
    // so a record is never freed while the context lives.
    sized = *std::min_element(sizedFormats_.begin(), sizedFormats_.end(),
                              [](const UITextFormat* a, const UITextFormat* b) { return a->lastUse < b->lastUse; });
    // Layouts already made keep their font, since Pango copied the description into them. A caller
    // still holding this record gets the new class and size for layouts it creates from now on.
    pango_font_description_free(sized->description);
    sized->description = fonts_->createTextFormat(entry);
    sized->fontClass = entry.fontClass;
    sized->size = entry.size;
  }
  // The fallback settings are copied when the record is filled, so a later initTextStyle on the
  // class does not reach sized records that already exist.
  sized->fallback = base->fallback;
  sized->first = base->first;
  sized->last = base->last;
  sized->scale = base->scale;
  sized->lastUse = sizedUses_;
  return sized;
}

float UITextContextImpl::getFontSize(UITextFormat* format) { return format ? format->size : 0.0f; }

void UITextContextImpl::initTextStyle(UITextFormat* format, uint32_t fontClass, uint16_t first, uint16_t last,
                                      float scale) {
  // A format cannot be its own fallback, and only built-in classes can serve as one, which keeps
  // the borrowed pointer valid as long as the context lives. Other requests are ignored without a
  // report.
  if (!format || fontClass >= CLASS_COUNT || classFormats_[fontClass] == format) return;
  format->fallback = classFormats_[fontClass];
  format->first = first;
  format->last = last;
  format->scale = scale;
}

UINativeTextLayout* UITextContextImpl::createTextLayout(const char16_t* text, uint32_t length, UITextFormat* format,
                                                        const UITextLayoutParams* params) {
  // Null text is accepted with length zero and gives an empty layout, which can still be measured
  // and hit-tested.
  if (!format || !params || (!text && length > 0)) return nullptr;
  auto* layout = new UINativeTextLayout;
  if (text) convert(text, length, layout);
  else layout->byteOfUnit.assign(1, 0);
  PangoLayout* pango = pango_layout_new(context_);
  layout->layout = pango;
  pango_layout_set_text(pango, layout->utf8.data(), static_cast<int>(layout->utf8.size()));
  pango_layout_set_font_description(pango, format->description);
  // Bit 0 asks for an ellipsis and bit 1 turns wrapping off; the two can be combined.
  const bool ellipsis = params->flags & 1;
  const bool noWrap = params->flags & 2;
  const PangoAlignment alignment = params->horizontalAlignment == 1   ? PANGO_ALIGN_RIGHT
                                   : params->horizontalAlignment == 2 ? PANGO_ALIGN_CENTER
                                                                      : PANGO_ALIGN_LEFT;
  const bool boxed = params->maxWidth > 0.0f;
  // Pango wraps as soon as a width is set, so unwrapped text without an ellipsis gets none. Pango
  // then has no box to align in, and offsetX does that work further down.
  if (boxed && (!noWrap || ellipsis)) {
    pango_layout_set_width(pango, pangoWidth(params->maxWidth));
    pango_layout_set_alignment(pango, alignment);
    pango_layout_set_wrap(pango, PANGO_WRAP_WORD_CHAR);
  }
  if (ellipsis) {
    pango_layout_set_ellipsize(pango, PANGO_ELLIPSIZE_END);
    // Without wrapping one line per paragraph; with it, as many as the height holds.
    pango_layout_set_height(pango, noWrap || !(params->maxHeight > 0.0f) ? -1 : toPango(params->maxHeight));
  }

  if (format->fallback) {
    PangoAttrList* attributes = nullptr;
    const UITextFormat* fallback = format->fallback;
    const char* family = pango_font_description_get_family(fallback->description);
    const size_t units = layout->byteOfUnit.size() - 1;
    // The range is compared with UTF-16 units, and text and byteOfUnit share the same index.
    // Conversion may have stopped at a NUL, so the bound comes from the map and not from length.
    for (size_t i = 0; i < units; ++i) {
      const char16_t unit = text[i];
      if (unit < format->first || unit > format->last) continue;
      // One run for each stretch of characters in the range.
      size_t end = i + 1;
      while (end < units && text[end] >= format->first && text[end] <= format->last) ++end;
      if (!attributes) attributes = pango_attr_list_new();
      const auto add = [&](PangoAttribute* attribute) {
        // Attributes count bytes and exclude the end. In "a", U+E001, U+E002, "b" the run covers
        // units 1 to 3, which is bytes 1 to 7. The list takes ownership of each attribute
        // inserted.
        attribute->start_index = layout->byteOfUnit[i];
        attribute->end_index = layout->byteOfUnit[end];
        pango_attr_list_insert(attributes, attribute);
      };
      add(pango_attr_family_new(family));
      // An absolute size is in device units, not points. Class 8 at scale 1 gives 20, or 20480
      // Pango units, whatever the size of the surrounding text.
      add(pango_attr_size_new_absolute(toPango(fallback->size * format->scale)));
      add(pango_attr_weight_new(pango_font_description_get_weight(fallback->description)));
      add(pango_attr_style_new(pango_font_description_get_style(fallback->description)));
      // The loop's own increment then lands on end, the first unit after the run.
      i = end - 1;
    }
    if (attributes) {
      pango_layout_set_attributes(pango, attributes);
      // The layout holds its own reference to the list, so this one is given up.
      pango_attr_list_unref(attributes);
    }
  }

  PangoRectangle logical;
  // Measured only after width, wrapping and attributes are set, since each of them can change the
  // extents.
  pango_layout_get_extents(pango, nullptr, &logical);
  if (boxed && noWrap && !ellipsis && alignment != PANGO_ALIGN_LEFT) {
    // With a maximum of 200 and text 80 wide, right alignment shifts by 120 and centring by 60.
    // Text wider than the box gives a negative shift and reaches out to the left.
    const float free = params->maxWidth - toFloat(logical.width);
    layout->offsetX = alignment == PANGO_ALIGN_RIGHT ? free : free / 2;
  }
  if (params->maxHeight > 0.0f && (params->verticalAlignment == 1 || params->verticalAlignment == 2)) {
    // The same for height, where 1 means bottom and 2 means centre: 20 high in 50 shifts by 30 or
    // 15.
    const float free = params->maxHeight - toFloat(logical.height);
    layout->offsetY = params->verticalAlignment == 1 ? free : free / 2;
  }
  ++liveLayouts_;
  return layout;
}

void UITextContextImpl::releaseTextLayout(UINativeTextLayout* layout) {
  if (!layout) return;
  g_object_unref(layout->layout);
  delete layout;
  // Catches a release that has no matching creation before the unsigned count would wrap.
  FATAL_ASSERT(liveLayouts_ > 0);
  --liveLayouts_;
}

UITextMetrics UITextContextImpl::getTextMetrics(UINativeTextLayout* layout) {
  UITextMetrics metrics;
  if (!layout) return metrics;
  PangoRectangle logical;
  pango_layout_get_extents(layout->layout, nullptr, &logical);
  // The stored offsets are included, so the result describes where the text is actually drawn.
  metrics.left = toFloat(logical.x) + layout->offsetX;
  metrics.top = toFloat(logical.y) + layout->offsetY;
  metrics.height = toFloat(logical.height);
  metrics.lineCount = static_cast<uint16_t>(pango_layout_get_line_count(layout->layout));
  if (metrics.lineCount < 2) {
    // A single line measures its trailing blanks, which a caret after them needs.
    metrics.width = toFloat(logical.width);
    return metrics;
  }
  // For several lines the width is measured without each line's trailing blanks, which Pango's
  // logical width would count.
  int widest = 0;
  const char* text = layout->utf8.data();
  for (GSList* item = pango_layout_get_lines_readonly(layout->layout); item; item = item->next) {
    auto* line = static_cast<PangoLayoutLine*>(item->data);
    int end = line->start_index + line->length;
    // Steps back by whole UTF-8 characters, never into the middle of one, and stops at the line's
    // start.
    while (end > line->start_index && g_unichar_isspace(g_utf8_get_char(g_utf8_prev_char(text + end))))
      end = static_cast<int>(g_utf8_prev_char(text + end) - text);
    // A line that is empty or holds only blanks adds nothing to the width.
    if (end == line->start_index) continue;
    int from = 0;
    int to = 0;
    pango_layout_line_index_to_x(line, line->start_index, FALSE, &from);
    // Takes the far edge of the last visible character and, above, the near edge of the first. In
    // right-to-left text the far edge lies to the left, so the absolute difference is used.
    pango_layout_line_index_to_x(line, static_cast<int>(g_utf8_prev_char(text + end) - text), TRUE, &to);
    widest = std::max(widest, std::abs(to - from));
  }
  metrics.width = toFloat(widest);
  return metrics;
}

void UITextContextImpl::drawTextLayout(UINativeTextLayout* layout, const UIPoint* origin, const UIColor* color,
                                       UIDrawContext* drawContext) {
  if (!layout || !origin || !color || !drawContext) return;
  auto* cr = static_cast<cairo_t*>(drawContext->getNativeContext());
  if (!cr) return;
  cairo_save(cr);
  cairo_set_source_rgba(cr, color->r, color->g, color->b, color->a);
  // The origin is the top left corner of the layout box, not a baseline.
  cairo_move_to(cr, origin->x + layout->offsetX, origin->y + layout->offsetY);
  pango_cairo_show_layout(cr, layout->layout);
  // The move above stays in the path across the restore; a later arc would join it with a line.
  cairo_new_path(cr);
  cairo_restore(cr);
}

uint64_t UITextContextImpl::getTextRangeRects(UINativeTextLayout* layout, uint32_t position, uint32_t length,
                                              UIRect* out, uint64_t maximum) {
  if (!layout || !out) return 0;
  const int start = byteOfUnit(*layout, position);
  // The sum is tested in 64 bits because position + length could wrap to a small number. A length
  // of UINT32_MAX therefore means up to the end, as byteOfUnit clamps it.
  const int end = byteOfUnit(*layout, position + static_cast<uint64_t>(length) > UINT32_MAX ? UINT32_MAX
                                                                                             : position + length);
  const uint64_t limit = std::min<uint64_t>(maximum, kMaxRangeRects);
  uint64_t count = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(layout->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const int lineStart = line->start_index;
    const int lineEnd = line->start_index + line->length;
    // In a do-while loop, continue jumps to the condition, so the iterator still moves on to the
    // next line. A line that merely ends where the range starts is skipped, but an empty line at
    // that place is not.
    if (lineEnd < start || lineStart >= end || (lineEnd == start && line->length > 0)) continue;
    PangoRectangle extents;
    pango_layout_iter_get_line_extents(iter, nullptr, &extents);
    int* ranges = nullptr;
    int rangeCount = 0;
    // The range is cut to this line first. Text of mixed direction can give several separate
    // stretches, returned as pairs of left and right edges, and Pango allocates the array.
    pango_layout_line_get_x_ranges(line, std::max(start, lineStart), std::min(end, lineEnd), &ranges, &rangeCount);
    for (int r = 0; r < rangeCount && count < limit; ++r) {
      out[count++] = {toFloat(ranges[2 * r]) + layout->offsetX, toFloat(extents.y) + layout->offsetY,
                      toFloat(ranges[2 * r + 1]) + layout->offsetX,
                      toFloat(extents.y + extents.height) + layout->offsetY};
    }
    // Freed for each line, including when the limit stopped the copying early.
    g_free(ranges);
  } while (count < limit && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return count;
}

int32_t UITextContextImpl::hitTestPoint(UINativeTextLayout* layout, const UIPoint* point, UIRect* caret) {
  if (!layout || !point) return -1;
  int index = 0;
  int trailing = 0;
  // The index is filled in even when the point misses the text, and then names the nearest
  // character. The offsets come off first because Pango knows nothing of them.
  const bool inside = pango_layout_xy_to_index(layout->layout, toPango(point->x - layout->offsetX),
                                               toPango(point->y - layout->offsetY), &index, &trailing);
  if (caret) {
    PangoRectangle rect;
    pango_layout_index_to_pos(layout->layout, index, &rect);
    // Pango gives a right-to-left character its leading (right) edge and a negative width.
    if (rect.width < 0) {
      rect.x += rect.width;
      rect.width = -rect.width;
    }
    // For a point outside the text the caret collapses to zero width at the left edge of that
    // nearest character.
    const float left = toFloat(rect.x) + layout->offsetX;
    const float top = toFloat(rect.y) + layout->offsetY;
    *caret = {left, top, inside ? left + toFloat(rect.width) : left, top + toFloat(rect.height)};
  }
  // Pango sets trailing when the point is nearer to the character's far edge, and the position
  // after the character is wanted. This holds outside the text too, so a point beyond the end of a
  // left-to-right line gives the position after its last character and not -1.
  if (trailing > 0) {
    // Past the whole character (both units of a surrogate pair).
    const char* text = layout->utf8.data();
    const char* next = text + index;
    // Trailing counts characters, not bytes, and the walk stops at the end of the text. A pair
    // stored at bytes 3 to 6 moves on to byte 7, which maps to the unit after both halves.
    for (int i = 0; i < trailing && next < text + layout->utf8.size(); ++i) next = g_utf8_next_char(next);
    return unitOfByte(*layout, static_cast<int>(next - text));
  }
  return inside ? unitOfByte(*layout, index) : -1;
}
