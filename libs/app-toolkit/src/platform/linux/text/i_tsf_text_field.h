#pragma once

#include <cstdint>

struct TSFCompositionAttribute;

// Active end of a selection.
enum TSFActiveEnd : uint32_t {
  TS_AE_NONE = 0,
  TS_AE_START = 1,
  TS_AE_END = 2,
};

// A rectangle in window pixels, each coordinate truncated toward zero.
struct TSFTextRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What a text store asks of its owner: geometry, hit tests and the reports of every edit. Main
// thread only; implemented by the text field's storage.
class ITSFTextField {
 public:
  virtual ~ITSFTextField() = default;
  // The range's rectangle on the window; false when the field has none.
  virtual bool getTextExtent(int32_t start, int32_t end, TSFTextRect* rect, bool* clipped) = 0;
  virtual void onStoreChanged() = 0;
  virtual void onTextReplaced(uint64_t oldLength, uint64_t position, uint64_t removed,
                              uint64_t inserted) = 0;
  virtual void onTextInserted(uint64_t oldLength, uint64_t position, uint64_t count) = 0;
  virtual void onTextErased(uint64_t oldLength, uint64_t position, uint64_t count) = 0;
  virtual void addCompositionAttribute(const TSFCompositionAttribute& attribute) = 0;
  virtual void invalidate() = 0;
  virtual void clearCompositionAttributes() = 0;
  virtual void hitTestRange(float x1, float y1, float x2, float y2, bool* ok, int32_t* start,
                            int32_t* end, uint32_t* activeEnd) = 0;
  // dropped points at the count characters that did not fit.
  virtual void onTextTruncated(const char16_t* dropped, uint64_t count) = 0;
};
