#pragma once

#include <cstdint>

#include "ui/core/rendering/ui_native_handles.h"

struct UIColor;
struct UIPoint;
struct UIRect;
class UIDrawContext;
// A text format of one font class and size, made and kept by the text context.
struct UITextFormat;

struct UITextLayoutParams {
  uint32_t horizontalAlignment = 0;  // 0 leading, 1 trailing, 2 centre
  uint32_t verticalAlignment = 0;    // 0 near, 1 far, 2 centre
  float maxWidth = 0.0f;
  float maxHeight = 0.0f;
  uint8_t flags = 0;  // bit 0 ellipsis trimming, bit 1 no word wrap
};

struct UITextMetrics {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  uint16_t lineCount = 0;
};

// Interface for text: formats per font class, layouts, metrics, hit tests and drawing. Main
// thread only. One per application, made before the window and destroyed after it; every layout
// must be released before.
class UITextContext {
 public:
  virtual ~UITextContext() = default;
  virtual bool defineCustomFontClasses(const char16_t* family, const uint32_t* classes, const float* sizes,
                                       uint32_t count) {
    return false;
  }
  // size 0 means the class's own size. Null for a class without a format.
  virtual UITextFormat* getTextFormat(uint32_t fontClass, float size) = 0;
  virtual float getFontSize(UITextFormat* format) = 0;
  // Characters first..last of text in format are drawn with fontClass's font at scale.
  virtual void initTextStyle(UITextFormat* format, uint32_t fontClass, uint16_t first, uint16_t last,
                             float scale) = 0;
  // Counts one live layout; null on failure.
  virtual UINativeTextLayout* createTextLayout(const char16_t* text, uint32_t length, UITextFormat* format,
                                               const UITextLayoutParams* params) = 0;
  virtual void releaseTextLayout(UINativeTextLayout* layout) = 0;
  virtual UITextMetrics getTextMetrics(UINativeTextLayout* layout) = 0;
  // The colour is used as given (the draw context has applied its opacity).
  virtual void drawTextLayout(UINativeTextLayout* layout, const UIPoint* origin, const UIColor* color,
                              UIDrawContext* drawContext) = 0;
  // Writes at most maximum rectangles of the range; returns their number.
  virtual uint64_t getTextRangeRects(UINativeTextLayout* layout, uint32_t position, uint32_t length, UIRect* out,
                                     uint64_t maximum) = 0;
  // The text position at the point, or -1 outside the text.
  virtual int32_t hitTestPoint(UINativeTextLayout* layout, const UIPoint* point, UIRect* caret) = 0;
};
