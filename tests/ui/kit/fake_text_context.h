#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

namespace uitest {

// A text context with deterministic metrics, so that layout tests need no fonts: every
// character advances by the same width and every line has the same height, both scaled by the
// format's size over 16. Lines break at '\n' and, with word wrap, when a line is full; with
// ellipsis trimming what overflows the box ends in U+2026. Counts live
// layouts like the real one and logs what it draws. Main thread; owned by the test.
class FakeTextContext : public UITextContext {
 public:
  // The metrics of a 16 DIP font.
  static constexpr float ADVANCE = 8.0f;
  static constexpr float LINE_HEIGHT = 20.0f;

  struct DrawnText {
    std::u16string text;
    UIPoint origin;
    UIColor color;
    uint32_t fontClass;
  };

  FakeTextContext();
  ~FakeTextContext() override;

  bool defineCustomFontClasses(const char16_t* family, const uint32_t* classes, const float* sizes,
                               uint32_t count) override;
  UITextFormat* getTextFormat(uint32_t fontClass, float size) override;
  float getFontSize(UITextFormat* format) override;
  void initTextStyle(UITextFormat* format, uint32_t fontClass, uint16_t first, uint16_t last, float scale) override;
  UINativeTextLayout* createTextLayout(const char16_t* text, uint32_t length, UITextFormat* format,
                                       const UITextLayoutParams* params) override;
  void releaseTextLayout(UINativeTextLayout* layout) override;
  UITextMetrics getTextMetrics(UINativeTextLayout* layout) override;
  void drawTextLayout(UINativeTextLayout* layout, const UIPoint* origin, const UIColor* color,
                      UIDrawContext* drawContext) override;
  uint64_t getTextRangeRects(UINativeTextLayout* layout, uint32_t position, uint32_t length, UIRect* out,
                             uint64_t maximum) override;
  int32_t hitTestPoint(UINativeTextLayout* layout, const UIPoint* point, UIRect* caret) override;

  uint32_t liveCount() const { return cnt_; }
  const std::vector<DrawnText>& drawn() const { return drawn_; }

 private:
  struct Format {
    uint32_t fontClass;
    float size;
    bool defined;
  };
  struct Line {
    uint32_t start;
    uint32_t length;
  };
  struct Layout {
    std::u16string text;
    const Format* format;
    UITextLayoutParams params;
    std::vector<Line> lines;
  };
  static Layout* layoutOf(UINativeTextLayout* layout) { return reinterpret_cast<Layout*>(layout); }
  float advance(const Layout& layout) const { return ADVANCE * layout.format->size / 16.0f; }
  float lineHeight(const Layout& layout) const { return LINE_HEIGHT * layout.format->size / 16.0f; }
  // Ellipsis trimming: lines below the box are dropped and the last kept line is cut to fit
  // with U+2026 at its end.
  void trim(Layout* layout) const;
  // The top-left corner of a line within the layout box.
  UIPoint lineOrigin(const Layout& layout, size_t line) const;

  Format formats_[22];
  std::vector<Format*> sized_;
  uint32_t cnt_ = 0;
  std::vector<DrawnText> drawn_;
};

}  // namespace uitest
