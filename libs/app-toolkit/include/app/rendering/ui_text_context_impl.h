#pragma once

#include <cstdint>
#include <vector>

#include "ui/core/rendering/e_font_class.h"
#include "ui/core/rendering/ui_text_context.h"

namespace io {
class IOManager;
}  // namespace io
namespace utils {
class IHeap;
}  // namespace utils

class FontCollection;
typedef struct _PangoContext PangoContext;

// Text on Pango over the font collection: formats per font class and size, layouts with
// alignment, wrapping and ellipsis, metrics, hit tests and drawing. Icon characters U+E000 to
// U+EFFF inside the text classes are drawn in the icon font. Positions are UTF-16 units; Pango's
// UTF-8 byte offsets are mapped to them and back. Main thread only. Made once by the application
// before the window and destroyed after it; every layout must be released before.
class UITextContextImpl : public UITextContext {
 public:
  static constexpr uint32_t CLASS_COUNT = 11;
  static constexpr uint32_t CUSTOM_COUNT = CustomEnd - CustomStart;
  static constexpr uint32_t MAX_SIZED_FORMATS = 12;
  static constexpr uint32_t MAX_FONT_FILES = 64;

  // extraFontFiles: a null-terminated list of names in the data folder, or null.
  static UITextContextImpl* create(utils::IHeap* heap, io::IOManager* ioManager, const char16_t* const* extraFontFiles);
  // The same with the data folder given as a path (tests, tools).
  static UITextContextImpl* createWithDataFolder(utils::IHeap* heap, const char* dataFolder,
                                                 const char16_t* const* extraFontFiles);
  static void destroy(UITextContextImpl* context);

  UITextContextImpl(utils::IHeap* heap, io::IOManager* ioManager, const char* dataFolder,
                    const char16_t* const* extraFontFiles);
  ~UITextContextImpl() override;
  UITextContextImpl(const UITextContextImpl&) = delete;
  UITextContextImpl& operator=(const UITextContextImpl&) = delete;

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
  // At most 16 rectangles; a range that needs more reports its first 16.
  uint64_t getTextRangeRects(UINativeTextLayout* layout, uint32_t position, uint32_t length, UIRect* out,
                             uint64_t maximum) override;
  int32_t hitTestPoint(UINativeTextLayout* layout, const UIPoint* point, UIRect* caret) override;

  FontCollection* getFontCollection() const { return fonts_; }
  uint32_t liveLayoutCount() const { return liveLayouts_; }
  // Built-in classes at sizes other than their own, made on demand.
  uint64_t sizedFormatCount() const { return sizedFormats_.size(); }

 private:
  uint32_t liveLayouts_ = 0;  // _cnt
  utils::IHeap* heap_;
  FontCollection* fonts_ = nullptr;
  io::IOManager* ioManager_;
  PangoContext* context_ = nullptr;
  UITextFormat* classFormats_[CLASS_COUNT] = {};
  UITextFormat* customFormats_[CUSTOM_COUNT] = {};
  // At most MAX_SIZED_FORMATS records; when full, the least recently used one is remade in place
  // for the new class and size (records are kept by views, so none is freed before the context).
  std::vector<UITextFormat*> sizedFormats_;
  uint64_t sizedUses_ = 0;
};
