/*
 * Checks that each search kind maps to the right English button text and tooltip, going from kind
 * to text id and from there to the localized string. Comparing the strings rather than the ids
 * leaves the ids free to change.
 */
#include "video/view/search_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"

namespace {

std::u16string english(uint32_t id) { return sys::localizedText(sys::LANGUAGE_ENGLISH, id); }

TEST(SearchKindTest, ButtonTextsAndTooltips) {
  const struct {
    int32_t kind;
    const char16_t* text;
    const char16_t* tooltip;
  } cases[] = {
      {video::SK_AnyMotion, u"MOTION", u"Select to activate search algorithm 'Any motion'"},
      {video::SK_CrossingLine, u"LINE",
       u"Select to activate search algorithm 'Crossing a line'. Draw the line on the image."},
      {video::SK_ObjectInField, u"FIELD",
       u"Select to activate search algorithm 'Object in field'. Draw the field on the image."},
      {video::SK_Face, u"FACE", u"Select to activate search algorithm 'Face detection'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(english(video::searchKindTextId(c.kind)), c.text) << c.kind;
    EXPECT_EQ(english(video::searchKindTooltipId(c.kind)), c.tooltip) << c.kind;
  }
  // Numbers that are no search kind, below, between or above the valid ones, give id 0 from both
  // lookups instead of a neighbour's text.
  for (int32_t other : {-1, 3, 5}) {
    EXPECT_EQ(video::searchKindTextId(other), 0u) << other;
    EXPECT_EQ(video::searchKindTooltipId(other), 0u) << other;
  }
}

}  // namespace
