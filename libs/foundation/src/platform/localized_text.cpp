/*
 * Returns a text by id from the German table for German and from the English one otherwise, after
 * asserting both indexes.
 */
#include "foundation/platform/localized_text.h"

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "platform/localized_texts.h"

namespace sys {

const char16_t* localizedText(uint32_t language, uint32_t id) {
  FATAL_ASSERT(language < LANGUAGE_COUNT);
  FATAL_ASSERT(id < LOCALIZED_TEXT_COUNT);
  return language == LANGUAGE_GERMAN ? GERMAN_TEXTS[id] : ENGLISH_TEXTS[id];
}

}  // namespace sys
