#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/text/i_tsf_text_field.h"
#include "platform/linux/text/tsf_composition_attribute.h"

// An owner of a text store that records what the store reports.
class RecordingTextField : public ITSFTextField {
 public:
  bool getTextExtent(int32_t, int32_t, TSFTextRect*, bool*) override { return false; }
  void onStoreChanged() override { ++storeChanges; }
  void onTextReplaced(uint64_t, uint64_t, uint64_t, uint64_t) override { ++textChanges; }
  void onTextInserted(uint64_t, uint64_t, uint64_t) override { ++textChanges; }
  void onTextErased(uint64_t, uint64_t, uint64_t) override { ++textChanges; }
  void addCompositionAttribute(const TSFCompositionAttribute& attribute) override {
    attributes.push_back(attribute);
  }
  void invalidate() override {}
  void clearCompositionAttributes() override { attributes.clear(); }
  // The points may come in either order: x 5 and 2 give the range 2 to 5 with the active end at
  // its start. Equal points give an empty range, also active at its start.
  void hitTestRange(float x1, float, float x2, float, bool* ok, int32_t* start, int32_t* end,
                    uint32_t* activeEnd) override {
    // One unit per character: the points' x are the positions.
    *ok = true;
    *start = int32_t(x1 < x2 ? x1 : x2);
    *end = int32_t(x1 < x2 ? x2 : x1);
    *activeEnd = x1 < x2 ? TS_AE_END : TS_AE_START;
  }
  void onTextTruncated(const char16_t*, uint64_t count) override { truncated += count; }

  uint64_t truncated = 0;
  uint32_t textChanges = 0;
  uint32_t storeChanges = 0;
  std::vector<TSFCompositionAttribute> attributes;
};
