/*
 * Looks up the text and tooltip ids of a search kind in one shared table.
 */
#include "video/view/search_kind.h"

namespace video {

namespace {

struct KindTexts {
  int32_t kind;
  uint32_t text;
  uint32_t tooltip;
};

constexpr KindTexts TEXTS[] = {
    {SK_AnyMotion, 525, 524},
    {SK_CrossingLine, 534, 533},
    {SK_ObjectInField, 531, 530},
    {SK_Face, 527, 526},
};

// The pointer refers to the static table, so it stays valid; null means the kind has no row, which
// both callers turn into id 0.
const KindTexts* find(int32_t kind) {
  for (const KindTexts& texts : TEXTS) {
    if (texts.kind == kind) return &texts;
  }
  return nullptr;
}

}  // namespace

uint32_t searchKindTextId(int32_t kind) {
  const KindTexts* texts = find(kind);
  return texts ? texts->text : 0;
}

uint32_t searchKindTooltipId(int32_t kind) {
  const KindTexts* texts = find(kind);
  return texts ? texts->tooltip : 0;
}

}  // namespace video
