#pragma once

#include "foundation/platform/localized_text.h"

namespace sys {

// The text tables, one per language, indexed by text id.
extern const char16_t* const GERMAN_TEXTS[LOCALIZED_TEXT_COUNT];
extern const char16_t* const ENGLISH_TEXTS[LOCALIZED_TEXT_COUNT];

}  // namespace sys
