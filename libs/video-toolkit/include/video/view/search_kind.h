#pragma once

#include <cstdint>

namespace video {

// The criterion of a forensic search, by the number its buttons and scripts use.
enum SearchKind : int32_t {
  SK_AnyMotion = 0,
  SK_CrossingLine = 1,
  SK_ObjectInField = 2,
  SK_Face = 4,
};

// The button text id and tooltip text id of a criterion; 0 for other values.
uint32_t searchKindTextId(int32_t kind);
uint32_t searchKindTooltipId(int32_t kind);

}  // namespace video
