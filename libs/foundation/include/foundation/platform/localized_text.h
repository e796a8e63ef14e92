#pragma once

#include <cstdint>

namespace sys {

// Every text the user interface shows, in German (language 0) and English (language 1), by id.
// Constant data; any thread.
constexpr uint32_t LOCALIZED_TEXT_COUNT = 552;

// The text of the id in the language (pass currentLanguage()). Ids and languages are the
// program's own constants: one out of range is a fatal assertion.
const char16_t* localizedText(uint32_t language, uint32_t id);

}  // namespace sys
